#include "alsacapture.h"

#include "alsaplayback.h"

namespace testsupport {

bool useFileCaptureDevice(const std::string& folder, const std::string& rawFile, int rate,
                          int channels) {
    TestSoundCard card;
    card.captureFile = rawFile;
    card.rate = rate;
    card.channels = channels;
    return useTestSoundCard(folder, card);
}

}  // namespace testsupport
