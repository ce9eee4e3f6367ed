/*
 * Sets up the file-backed capture device through useTestSoundCard, reaches into the loaded ALSA
 * plugin to hold and release the threads reading it, and turns the device's log into a CaptureLog.
 * readCaptureLog keeps per-device state keyed by the number that ends each line, so the runs and
 * overruns of several devices sharing one log are tied to the right opening. The frames an overrun
 * lost are known only once the same device starts again, so an xrun leaves an index that the next
 * start of that device fills in. lastOpenRuns, lostFrames and overrunText only read what
 * readCaptureLog filled.
 */
#include "alsacapture.h"

#include <dlfcn.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "alsaplayback.h"

namespace testsupport {

std::string captureLogPath(const std::string& folder) {
    return folder + "/capture.log";
}

// playbackRecord stays empty, so the card offers no output direction, and the system's own devices
// are not read.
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

// Calls a function of the plugin, which ALSA loaded into this process when it first opened the
// card, holding the module meanwhile: ALSA may let go of it on another thread (when PortAudio
// is terminated there). Without the module, none of its devices is open: `absent`.
template <typename Fn, typename... Args>
int callPlugin(const char* name, int absent, Args... args) {
    void* module = dlopen(TARNWELL_ALSA_PLUGIN_MODULE, RTLD_NOW | RTLD_NOLOAD);
    if (!module) return absent;
    const auto fn = reinterpret_cast<Fn>(dlsym(module, name));
    // A module that lacks the symbol answers like one that is not loaded.
    const int result = fn ? fn(args...) : absent;
    dlclose(module);
    return result;
}

}  // namespace

bool holdCapture(std::chrono::nanoseconds hold, std::chrono::nanoseconds wait) {
    // A negative hold is passed as -1, which the plugin takes as until released. The plugin
    // returns -1 when a device never took the hold and 0 when none was capturing, and 0 also comes
    // back when the module is not loaded; all of these give false.
    return callPlugin<int (*)(int64_t, int64_t)>(
               "tarnwellfile_hold_capture", 0,
               hold.count() < 0 ? int64_t(-1) : int64_t(hold.count()), int64_t(wait.count())) > 0;
}

int releaseCapture() {
    return callPlugin<int (*)()>("tarnwellfile_release_capture", 0);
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
    // Rounds to the nearest millisecond: 312600000 ns gives 313 ms.
    text << "the capture device overran: the reader came " << (late + 500000) / 1000000
         << " ms late (" << overruns.size()
         << (overruns.size() == 1 ? " overrun, " : " overruns, ");
    if (rate > 0) {
        text.setf(std::ios::fixed);
        text.precision(2);
        // At 44100 frames a second, an overrun from frame 55125 reads as 1.25 s.
        text << (overruns.size() == 1 ? "" : "the first ") << double(overruns.front().frame) / rate
             << " s into the input; ";
    }
    text << lostFrames() << " frames lost)";
    return text.str();
}

bool readCaptureLog(const std::string& logFile, CaptureLog& out, std::string* error) {
    // Starts from an empty log; after a bad line, out keeps what was parsed before it.
    out = CaptureLog{};
    std::ifstream log(logFile);
    if (!log) {
        if (error) *error = "no capture log " + logFile + ": the device never started";
        return false;
    }
    // What each device (the last number of its lines) has noted so far.
    struct Device {
        int open = 0;  // its opening, from 1
        int64_t openNs = 0;
        int lastRun = -1;           // in out.runs
        int overrunToRestart = -1;  // in out.overruns: counts its lost frames at a restart
    };
    std::map<unsigned, Device> devices;
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream in(line);
        std::string what;
        std::vector<long long> fields;
        in >> what;
        for (long long v = 0; in >> v;) fields.push_back(v);
        // Counts include the device number that ends each line: "xrun NS FRAME LATE DEV" has 4
        // numbers, "hold NS DEV" has 2.
        const std::map<std::string, size_t> sizes = {{"open", 3}, {"start", 3}, {"xrun", 4},
                                                     {"stop", 4}, {"hold", 2},  {"release", 2},
                                                     {"close", 2}};
        const auto size = sizes.find(what);
        // A token that is not a number ends the loop above before the end of the line, so the line
        // is rejected.
        if (size == sizes.end() || fields.size() != size->second || !in.eof()) {
            if (error) *error = "unreadable capture log line: " + line;
            return false;
        }
        const long long ns = fields[0];
        // Hold, release and close lines also create an entry for their device, which stays at its
        // defaults.
        Device& d = devices[unsigned(fields.back())];
        if (what == "hold") {
            ++out.holds;
        } else if (what == "release") {
            ++out.releases;
        } else if (what == "close") {
            ++out.closes;
        } else if (what == "open") {
            d.open = ++out.opens;
            d.openNs = out.openNs = ns;
            out.rate = int(fields[1]);
        } else if (what == "start") {
            const auto frame = uint64_t(fields[1]);
            ++out.starts;
            d.lastRun = int(out.runs.size());
            // readEnd stays UINT64_MAX until this device's stop line.
            out.runs.push_back({d.open, d.openNs, frame, UINT64_MAX});
            if (d.overrunToRestart >= 0) {
                CaptureLog::Overrun& o = out.overruns[size_t(d.overrunToRestart)];
                // An overrun from frame 44100 and a restart at frame 66150 give 22050 lost frames;
                // a restart before the overrun's frame leaves 0.
                if (frame >= o.frame) o.lostFrames = frame - o.frame;
            }
            d.overrunToRestart = -1;
        } else if (what == "stop") {
            ++out.stops;
            // A stop before any start of its device is counted but closes no run.
            if (d.lastRun >= 0) out.runs[size_t(d.lastRun)].readEnd = uint64_t(fields[2]);
        } else if (what == "xrun") {
            d.overrunToRestart = int(out.overruns.size());
            // lostFrames stays 0 until the same device starts again.
            out.overruns.push_back({ns, uint64_t(fields[1]), fields[2], 0, d.open});
        }
    }
    return true;
}

}  // namespace testsupport
