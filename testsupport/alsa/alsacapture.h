// A capture device backed by a file, for tests of recording: the ALSA plugin in
// pcm_tarnwellfile.c made this process's default input device through an asound.conf of the
// test's own, and what it noted about its reader. Plain C++; the test program brings whatever
// it plays with.
//
// The device hears its file as a signal in time, like a microphone: a reader that comes later
// than the device's buffer holds overruns, and the frames the device did not capture meanwhile
// are gone. A test that finds the recording wrong reads the log first, so that a reader that
// fell behind is reported as such and never taken for a fault of what it recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Where useFileCaptureDevice(folder, ...) has the device note its starts, overruns and stops.
std::string captureLogPath(const std::string& folder);

// Writes `folder`/asound.conf, in which the default capture device delivers the frames of
// `rawFile` (16-bit little-endian, `channels` interleaved per frame, looping) at `rate` frames
// a second of the monotonic clock and notes what happened in captureLogPath(folder), and points
// ALSA_CONFIG_PATH at it. Call it before anything in the process has used ALSA (ALSA reads its
// configuration once). False when the file cannot be written.
bool useFileCaptureDevice(const std::string& folder, const std::string& rawFile, int rate,
                          int channels = 2);

// Holds the thread that reads each capture device capturing now inside the device, as a
// stalled plugin holds it, for `hold` (or, for a negative `hold`, until releaseCapture()); the
// device's clock runs on meanwhile, and it overruns as a card does once its buffer is full.
// Devices opened or started later are not held. Returns once every one of them holds its
// reader: false when none was capturing, or one did not take the hold within `wait` (the
// hold is then withdrawn).
bool holdCapture(std::chrono::nanoseconds hold,
                 std::chrono::nanoseconds wait = std::chrono::seconds(30));
// Lets every held reader go; returns how many were held.
int releaseCapture();

// What the capture device noted, from every time it was opened.
struct CaptureLog {
    struct Overrun {
        int64_t ns = 0;           // CLOCK_MONOTONIC: the buffer was full then, and...
        uint64_t frame = 0;       // ...from this frame of the input on nothing was captured
        int64_t lateNs = 0;       // how long after `ns` the reader looked
        uint64_t lostFrames = 0;  // up to the device's next start; 0 when it was not restarted
        int open = 0;             // the device's opening it happened in, from 1
    };
    // A stretch of input the device captured from one start to its stop or overrun, and how
    // much of it the reader read: frames [first, readEnd) of the device's input, in order.
    struct Run {
        int open = 0;                   // the device's opening it belongs to, from 1
        int64_t openNs = 0;             // that device captured its input's frame 0 then
        uint64_t first = 0;             // the first frame captured
        uint64_t readEnd = UINT64_MAX;  // the first frame not read; still running: none yet
    };
    int rate = 0;        // frames a second of the input
    int opens = 0;       // devices that started
    int64_t openNs = 0;  // CLOCK_MONOTONIC: the last of them captured its input's frame 0 then
    int starts = 0;      // starts, the first ones included
    int stops = 0;       // stops, the closes' included
    int holds = 0;       // readers held inside the device (holdCapture)...
    int releases = 0;    // ...and let go
    int closes = 0;      // devices closed (started or not)
    std::vector<Overrun> overruns;
    std::vector<Run> runs;

    // The runs of the device opened last.
    std::vector<Run> lastOpenRuns() const;
    uint64_t lostFrames() const;
    // Empty when the reader always kept up. Otherwise the sentence for a failed check, e.g.
    // "the capture device overran: the reader came 312 ms late (2 overruns, the first 1.25 s
    // into the input; 27000 frames lost)", with the latest look of all.
    std::string overrunText() const;
};

// Reads the device's log; false with a reason when it is missing (the device never started)
// or unreadable.
bool readCaptureLog(const std::string& logFile, CaptureLog& out, std::string* error = nullptr);

}  // namespace testsupport
