/*
 * Writes the asound.conf that makes the test plugin ALSA's default device, switches the
 * environment variable that configuration reads for stalling, and reads back what the output
 * played. readPlaybackRecord loads the float samples whole, then walks the record's log into runs
 * and silences, rejecting any order of events the device cannot produce. It finally checks that
 * the runs cover the record end to end; playedAt and underruns then answer from those runs alone.
 */
#include "alsaplayback.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

// Named in the configuration's getenv, so the plugin resolves stall from it each time the output
// is opened.
constexpr const char* kStallVariable = "TARNWELL_TEST_ALSA_STALL";
constexpr const char* kSystemConfig = "/usr/share/alsa/alsa.conf";

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool useTestSoundCard(const std::string& folder, const TestSoundCard& card) {
    const std::string conf = folder + "/asound.conf";
    std::ofstream out(conf);
    out << "pcm_type.tarnwellfile {\n"
        << "    lib \"" << TARNWELL_ALSA_PLUGIN_MODULE << "\"\n"
        << "}\n"
        << "pcm.!default {\n"
        << "    type tarnwellfile\n";
    if (!card.captureFile.empty()) {
        out << "    file \"" << card.captureFile << "\"\n";
        // A capture log is written only beside a capture file.
        if (!card.captureLog.empty()) out << "    capturelog \"" << card.captureLog << "\"\n";
    }
    if (!card.playbackRecord.empty()) {
        out << "    record \"" << card.playbackRecord << "\"\n"
            << "    stall { @func getenv vars [ " << kStallVariable << " ] default \"no\" }\n";
    }
    out << "    rate " << card.rate << "\n"
        << "    channels " << card.channels << "\n"
        << "}\n";
    out.close();
    // close() flushes, so a failed open or write shows here; ALSA_CONFIG_PATH is then left as it
    // was.
    if (!out) return false;
    std::string path = conf;
    if (card.besideSystemDevices) {
        // Without the system configuration, nothing is pointed at and the call fails.
        if (!std::ifstream(kSystemConfig)) return false;
        path = std::string(kSystemConfig) + ":" + conf;  // later files override earlier ones
    }
    return setenv("ALSA_CONFIG_PATH", path.c_str(), 1) == 0;
}

void setPlaybackStalled(bool stalled) {
    if (stalled)
        setenv(kStallVariable, "yes", 1);
    else
        unsetenv(kStallVariable);
}

std::optional<int64_t> PlaybackRecord::playedAt(uint64_t i) const {
    for (const Run& r : runs) {
        if (i < r.firstFrame || i >= r.endFrame) continue;
        const uint64_t k = i - r.firstFrame;
        const uint64_t rateU = uint64_t(rate);
        // Whole seconds and the rest are scaled apart so k*1e9 cannot overflow: at 44100, k =
        // 66150 gives 1 s plus 22050*1e9/44100, so startNs + 1.5 s.
        return r.startNs + int64_t(k / rateU * 1000000000u + k % rateU * 1000000000u / rateU);
    }
    return std::nullopt;
}

std::vector<PlaybackRecord::Run> PlaybackRecord::underruns() const {
    std::vector<Run> out;
    for (const Run& r : runs)
        if (r.end == RunEnd::RanOut) out.push_back(r);
    return out;
}

bool readPlaybackRecord(const std::string& recordFile, int rate, int channels, PlaybackRecord& out,
                        std::string* error) {
    out = PlaybackRecord{};
    out.rate = rate;
    out.channels = channels;
    std::ifstream raw(recordFile, std::ios::binary);
    if (!raw) return fail(error, "no record " + recordFile);
    std::ostringstream bytes;
    bytes << raw.rdbuf();
    const std::string data = bytes.str();
    const size_t frameBytes = sizeof(float) * size_t(channels);
    // Frames are channels floats each; a byte count that is not a multiple is a cut-off write.
    if (data.size() % frameBytes != 0) return fail(error, "the record ends inside a frame");
    out.samples.resize(data.size() / sizeof(float));
    if (!data.empty()) std::memcpy(out.samples.data(), data.data(), data.size());

    std::ifstream log(recordFile + ".log");
    if (!log) return fail(error, "no log beside " + recordFile);
    std::string line;
    bool open = false;
    while (std::getline(log, line)) {
        std::istringstream in(line);
        std::string what;
        long long ns = 0;
        unsigned long long frame = 0, count = 0;
        in >> what >> ns;
        if (what != "close") in >> frame;
        if (what == "silence") in >> count;
        if (!in) return fail(error, "unreadable log line: " + line);
        // Close must be the last line.
        if (out.closed) return fail(error, "a line after the close: " + line);
        if (what == "close") {
            out.closed = true;
        } else if (what == "start") {
            // Runs never overlap: a new one needs the last to have ended by stop or xrun.
            if (open) return fail(error, "a run starts before the last one ended");
            PlaybackRecord::Run r;
            r.startNs = ns;
            r.firstFrame = frame;
            r.endFrame = frame;
            out.runs.push_back(r);
            open = true;
        } else if (what == "stop" || what == "xrun") {
            if (!open) return fail(error, "an end without a start: " + line);
            out.runs.back().endFrame = frame;
            out.runs.back().end =
                what == "stop" ? PlaybackRecord::RunEnd::Stopped : PlaybackRecord::RunEnd::RanOut;
            open = false;
        } else if (what == "silence") {
            // Silences are only listed; the runs already span the silent frames.
            out.silences.push_back({ns, frame, count});
        } else {
            return fail(error, "unknown log line: " + line);
        }
    }
    // A run never ended keeps StillRunning and reaches the end of the record.
    if (open) out.runs.back().endFrame = out.frames();
    // The runs must account for the record frame by frame.
    uint64_t next = 0;
    // Runs [0,100) and [100,250) over a record of 250 frames pass; a run starting at 120 fails, as
    // does a record of 260 frames.
    for (const PlaybackRecord::Run& r : out.runs) {
        if (r.firstFrame != next || r.endFrame < r.firstFrame)
            return fail(error, "the runs do not follow each other through the record");
        next = r.endFrame;
    }
    if (next != out.frames()) return fail(error, "the record holds frames outside every run");
    return true;
}

}  // namespace testsupport
