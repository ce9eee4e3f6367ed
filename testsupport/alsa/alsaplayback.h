// The test sound card (the ALSA plugin in pcm_tarnwellfile.c) as this process's default device,
// and what its output played, read back. Its output plays at its rate by the monotonic clock
// and records every frame as the clock passes it, with the times it started, ran out (the
// application was late) and stopped, so a test can check what a listener heard: which frames,
// without gap, at what pace. The device is the clock: the times come from the plugin's own
// position, not from when the test looks. Plain C++.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct TestSoundCard {
    std::string captureFile;     // input: 16-bit frames delivered over and over; empty: none
    std::string captureLog;      // input: where the card notes starts, overruns and stops
    std::string playbackRecord;  // output: float frames played, appended; empty: none
    int rate = 44100;
    int channels = 2;
    // Read the system's own ALSA configuration first, as on a real machine: its devices are
    // there too (and, without a sound card, complain when opened); this card stays the default.
    bool besideSystemDevices = false;
};

// Writes `folder`/asound.conf in which ALSA's default device is `card` and points
// ALSA_CONFIG_PATH at it. A direction left empty cannot be opened. Call it before anything in
// the process has used ALSA (ALSA reads its configuration once). False when the file cannot
// be written.
bool useTestSoundCard(const std::string& folder, const TestSoundCard& card);

// From the next time the output is opened on: a stalled output takes frames until its buffer
// is full and then never plays, never wakes the application and never reports an underrun,
// like a card that has stopped. The configuration reads an environment variable at each open.
void setPlaybackStalled(bool stalled);

// What the output played, in order: every run from start to its end, one after the other.
struct PlaybackRecord {
    enum class RunEnd { Stopped, RanOut, StillRunning };
    struct Run {
        int64_t startNs = 0;      // CLOCK_MONOTONIC: firstFrame was played then...
        uint64_t firstFrame = 0;  // ...and each frame up to endFrame 1/rate after the one before
        uint64_t endFrame = 0;    // one past the last frame of the run
        RunEnd end = RunEnd::StillRunning;
    };
    // Frames the device played as silence because the application was late but the device
    // went on (a stop threshold beyond the buffer).
    struct Silence {
        int64_t ns = 0;
        uint64_t frame = 0;
        uint64_t count = 0;
    };

    int rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
    std::vector<Run> runs;
    std::vector<Silence> silences;
    // The device was closed: nothing more will be played or noted. An application may close
    // it on a thread of its own, after the test has let go of it.
    bool closed = false;

    uint64_t frames() const { return channels ? samples.size() / unsigned(channels) : 0; }
    const float* frame(uint64_t i) const { return samples.data() + i * unsigned(channels); }
    // When frame i was played by the device's clock; none for a frame outside every run.
    std::optional<int64_t> playedAt(uint64_t i) const;
    // The runs that ended because the device ran out, and so the times it fell silent.
    std::vector<Run> underruns() const;
};

// Reads `recordFile` and its log ("<recordFile>.log"); false with a reason when they are
// missing or do not agree.
bool readPlaybackRecord(const std::string& recordFile, int rate, int channels, PlaybackRecord& out,
                        std::string* error = nullptr);

}  // namespace testsupport
