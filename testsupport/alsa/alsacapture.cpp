#include "alsacapture.h"

#include <cstdlib>
#include <fstream>

namespace testsupport {

bool useFileCaptureDevice(const std::string& folder, const std::string& rawFile, int rate,
                          int channels) {
    const std::string conf = folder + "/asound.conf";
    std::ofstream out(conf);
    out << "pcm_type.tarnwellfile {\n"
        << "    lib \"" << TARNWELL_ALSA_CAPTURE_MODULE << "\"\n"
        << "}\n"
        << "pcm.!default {\n"
        << "    type tarnwellfile\n"
        << "    file \"" << rawFile << "\"\n"
        << "    rate " << rate << "\n"
        << "    channels " << channels << "\n"
        << "}\n";
    out.close();
    if (!out) return false;
    return setenv("ALSA_CONFIG_PATH", conf.c_str(), 1) == 0;
}

}  // namespace testsupport
