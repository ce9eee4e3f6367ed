#include "alsacapture.h"

#include <dlfcn.h>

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

namespace {

// A function of the plugin, which ALSA loaded into this process when it first opened the card;
// null before that.
template <typename Fn>
Fn pluginFunction(const char* name) {
    void* module = dlopen(TARNWELL_ALSA_PLUGIN_MODULE, RTLD_NOW | RTLD_NOLOAD);
    if (!module) return nullptr;
    auto fn = reinterpret_cast<Fn>(dlsym(module, name));
    dlclose(module);  // ALSA keeps it loaded
    return fn;
}

}  // namespace

bool holdCapture(std::chrono::nanoseconds hold, std::chrono::nanoseconds wait) {
    const auto fn = pluginFunction<int (*)(int64_t, int64_t)>("tarnwellfile_hold_capture");
    return fn && fn(hold.count() < 0 ? -1 : int64_t(hold.count()), int64_t(wait.count())) > 0;
}

int releaseCapture() {
    const auto fn = pluginFunction<int (*)()>("tarnwellfile_release_capture");
    return fn ? fn() : 0;
}

std::vector<CaptureLog::Run> CaptureLog::lastOpenRuns() const {
    std::vector<Run> out;
    for (const Run& r : runs)
        if (r.open == opens) out.push_back(r);
    return out;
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
        unsigned long long read = UINT64_MAX;
        long long late = 0;
        int rate = 0;
        in >> what >> ns;
        const bool moment = what == "hold" || what == "release" || what == "close";
        if (what == "open")
            in >> rate;
        else if (!moment)
            in >> frame;
        if (what == "xrun") in >> late;
        if (what == "stop" && !(in >> read)) {  // the frame not read: a log before it was noted
            in.clear();
            read = UINT64_MAX;
        }
        if (!in ||
            (what != "open" && what != "start" && what != "xrun" && what != "stop" && !moment)) {
            if (error) *error = "unreadable capture log line: " + line;
            return false;
        }
        if (what == "hold") {
            ++out.holds;
        } else if (what == "release") {
            ++out.releases;
        } else if (what == "close") {
            ++out.closes;
        } else if (what == "stop") {
            ++out.stops;
            if (!out.runs.empty() && out.runs.back().open == out.opens)
                out.runs.back().readEnd = read;
        } else if (what == "open") {
            ++out.opens;
            out.openNs = ns;
            out.rate = rate;
            waitingForRestart = false;
        } else if (what == "start") {
            ++out.starts;
            out.runs.push_back({out.opens, out.openNs, frame, UINT64_MAX});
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
