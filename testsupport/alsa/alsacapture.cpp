#include "alsacapture.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "alsaplayback.h"

namespace testsupport {

std::string captureLogPath(const std::string& folder) {
    return folder + "/capture.log";
}

bool useFileCaptureDevice(const std::string& folder, const std::string& rawFile, int rate,
                          int channels) {
    TestSoundCard card;
    card.captureFile = rawFile;
    card.captureLog = captureLogPath(folder);
    card.rate = rate;
    card.channels = channels;
    return useTestSoundCard(folder, card);
}

uint64_t CaptureLog::lostFrames() const {
    uint64_t lost = 0;
    for (const Overrun& o : overruns) lost += o.lostFrames;
    return lost;
}

std::string CaptureLog::overrunText() const {
    if (overruns.empty()) return {};
    int64_t late = 0;
    for (const Overrun& o : overruns) late = std::max(late, o.lateNs);
    std::ostringstream text;
    text << "the capture device overran: the reader came " << (late + 500000) / 1000000
         << " ms late (" << overruns.size()
         << (overruns.size() == 1 ? " overrun, " : " overruns, ");
    if (rate > 0) {
        text.setf(std::ios::fixed);
        text.precision(2);
        text << (overruns.size() == 1 ? "" : "the first ") << double(overruns.front().frame) / rate
             << " s into the input; ";
    }
    text << lostFrames() << " frames lost)";
    return text.str();
}

bool readCaptureLog(const std::string& logFile, CaptureLog& out, std::string* error) {
    out = CaptureLog{};
    std::ifstream log(logFile);
    if (!log) {
        if (error) *error = "no capture log " + logFile + ": the device never started";
        return false;
    }
    std::string line;
    bool waitingForRestart = false;  // the last overrun of this device counts its lost frames
    while (std::getline(log, line)) {
        std::istringstream in(line);
        std::string what;
        long long ns = 0;
        unsigned long long frame = 0;
        long long late = 0;
        int rate = 0;
        in >> what >> ns;
        if (what == "open")
            in >> rate;
        else
            in >> frame;
        if (what == "xrun") in >> late;
        if (!in || (what != "open" && what != "start" && what != "xrun" && what != "stop")) {
            if (error) *error = "unreadable capture log line: " + line;
            return false;
        }
        if (what == "open") {
            ++out.opens;
            out.rate = rate;
            waitingForRestart = false;
        } else if (what == "start") {
            ++out.starts;
            if (waitingForRestart && frame >= out.overruns.back().frame)
                out.overruns.back().lostFrames = frame - out.overruns.back().frame;
            waitingForRestart = false;
        } else if (what == "xrun") {
            out.overruns.push_back({ns, frame, late, 0});
            waitingForRestart = true;
        }
    }
    return true;
}

}  // namespace testsupport
