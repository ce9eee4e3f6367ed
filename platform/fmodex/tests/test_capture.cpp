// Recording from a real capture device: ALSA's default input made a file-backed device paced by
// the clock (testsupport/alsa), so the ring's content can be checked against what was played
// in, once the device's log shows that the library read every frame it captured. A device at the
// ring's rate is copied bit for bit; a device that only offers another rate is recorded at that
// rate and converted, keeping pitch and level. The device's stream outlives a stop, and nothing
// that ends a recording waits for the device.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "alsacapture.h"
#include "audiotest.h"

using namespace testsupport;

namespace {

constexpr unsigned kRingFrames = 88200;  // two seconds at 44.1 kHz, as the program records
constexpr uint64_t kNames = 65536;       // an input whose frames name themselves repeats so

int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class CaptureTest : public AudioTest {
protected:
    // The recording ring as the program makes it: 16-bit stereo at 44.1 kHz, kRingFrames long.
    static FMOD_CREATESOUNDEXINFO RingFormat() {
        FMOD_CREATESOUNDEXINFO ex{};
        ex.cbsize = 92;
        ex.length = kRingFrames * 4;
        ex.numchannels = 2;
        ex.defaultfrequency = 44100;
        ex.format = FMOD_SOUND_FORMAT_PCM16;
        return ex;
    }

    // Once the recording has stopped: the library's device thread kept up with the device. A
    // thread that fell behind loses frames, which the checks of the ring would take for a
    // fault of the recording.
    void ExpectTheDeviceKeptUp() {
        CaptureLog log;
        std::string why;
        ASSERT_TRUE(readCaptureLog(captureLogPath(dir.path()), log, &why)) << why;
        EXPECT_TRUE(log.overruns.empty()) << log.overrunText();
    }

    // Writes `frames` as the capture device's file and makes it the default input at `rate`.
    void UseDevice(const std::vector<int16_t>& frames, int rate) {
        writeBytes(dir.file("input.raw"),
                   std::string(reinterpret_cast<const char*>(frames.data()), frames.size() * 2));
        ASSERT_TRUE(useFileCaptureDevice(dir.path(), dir.file("input.raw"), rate));
    }

    static std::string RingBytes(FMOD_SOUND* ring) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        unsigned l1 = 0, l2 = 0;
        EXPECT_EQ(FMOD_Sound_Lock(ring, 0, kRingFrames * 4, &p1, &p2, &l1, &l2), FMOD_OK);
        std::string bytes(static_cast<const char*>(p1), l1);
        FMOD_Sound_Unlock(ring, p1, p2, l1, l2);
        return bytes;
    }

    CaptureLog ReadLog() {
        CaptureLog log;
        std::string why;
        EXPECT_TRUE(readCaptureLog(captureLogPath(dir.path()), log, &why)) << why;
        return log;
    }

    // Runs `call` on a thread of its own while the device holds its reader, which it does
    // until the test lets it go: a call that waits for the device never returns. The test then
    // fails, lets the reader go so that the call can end, and goes on.
    void ReturnsWhileHeld(const char* what, const std::function<void()>& call) {
        std::promise<void> returned;
        std::future<void> done = returned.get_future();
        std::thread caller([&] {
            call();
            returned.set_value();
        });
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << what << " waited for the device";
            releaseCapture();
        }
        caller.join();
    }

    void TearDown() override {
        releaseCapture();  // a failed test leaves no reader held
        AudioTest::TearDown();
        unsetenv("ALSA_CONFIG_PATH");
    }

    // Waits (bounded) until the running recording's position reaches `frames`; returns it.
    unsigned RecordUntil(unsigned frames) {
        unsigned position = 0;
        EXPECT_TRUE(waitFor(
            [&] {
                FMOD_System_GetRecordPosition(system, &position);
                return position >= frames;
            },
            std::chrono::seconds(30)));
        return position;
    }

    // Records into a looping 16-bit stereo ring until `frames` frames have come in (bounded),
    // and returns the ring with the frames in the order they were recorded.
    std::vector<int16_t> Record(unsigned frames) {
        FMOD_CREATESOUNDEXINFO ex = RingFormat();
        FMOD_SOUND* ring = nullptr;
        EXPECT_EQ(FMOD_System_CreateSound(system, nullptr, 0x448, &ex, &ring), FMOD_OK);
        EXPECT_EQ(FMOD_System_SetRecordDriver(system, 0), FMOD_OK);
        EXPECT_EQ(FMOD_System_RecordStart(system, ring, 1), FMOD_OK);
        const unsigned position = RecordUntil(frames);
        EXPECT_EQ(FMOD_System_RecordStop(system), FMOD_OK);
        ExpectTheDeviceKeptUp();
        void* p1 = nullptr;
        void* p2 = nullptr;
        unsigned l1 = 0, l2 = 0;
        EXPECT_EQ(FMOD_Sound_Lock(ring, 0, position * 4, &p1, &p2, &l1, &l2), FMOD_OK);
        std::vector<int16_t> out(size_t(position) * 2);
        if (p1) std::memcpy(out.data(), p1, l1);
        FMOD_Sound_Unlock(ring, p1, p2, l1, l2);
        FMOD_Sound_Release(ring);
        return out;
    }
};

}  // namespace

TEST_F(CaptureTest, ADeviceAtTheRingsRateIsCopiedFrameForFrame) {
    const std::vector<int16_t> input = rampFrames(44100);
    UseDevice(input, 44100);
    const std::vector<int16_t> got = Record(20000);
    ASSERT_GE(got.size(), 2u * 20000);
    // The device starts somewhere in its file: find where, then every frame follows in order.
    const int16_t first = got[0];
    size_t at = 0;
    while (at < input.size() / 2 && input[2 * at] != first) ++at;
    ASSERT_LT(at, input.size() / 2);
    size_t mismatches = 0;
    for (size_t i = 0; i < got.size() / 2; ++i) {
        const size_t j = (at + i) % (input.size() / 2);
        if (got[2 * i] != input[2 * j] || got[2 * i + 1] != input[2 * j + 1]) ++mismatches;
    }
    // The ramp repeats every 2000 frames, so a wrong start would still match; a dropped or
    // repeated frame would not.
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(CaptureTest, ADeviceAtAnotherRateIsConvertedKeepingPitchAndLevel) {
    // Two seconds of a 100 Hz sine at 48 kHz on the left, its mirror on the right; the device
    // offers 48 kHz only.
    std::vector<int16_t> input(48000 * 2 * 2);
    for (size_t i = 0; i < input.size() / 2; ++i) {
        const auto v = int16_t(std::lround(16000 * std::sin(2 * M_PI * 100 * double(i) / 48000)));
        input[2 * i] = v;
        input[2 * i + 1] = int16_t(-v);
    }
    UseDevice(input, 48000);
    const std::vector<int16_t> got = Record(44100);
    const size_t frames = got.size() / 2;
    ASSERT_GE(frames, 44100u);
    int peak = 0;
    int crossings = 0;
    size_t firstCrossing = 0, lastCrossing = 0;
    for (size_t i = 1; i < frames; ++i) {
        peak = std::max(peak, int(got[2 * i]));
        EXPECT_NEAR(got[2 * i + 1], -got[2 * i], 1) << i;
        if (got[2 * (i - 1)] < 0 && got[2 * i] >= 0) {
            if (crossings == 0) firstCrossing = i;
            lastCrossing = i;
            ++crossings;
        }
    }
    // At 44.1 kHz a 100 Hz cycle is 441 frames long.
    ASSERT_GT(crossings, 50);
    const double cycle = double(lastCrossing - firstCrossing) / (crossings - 1);
    EXPECT_NEAR(cycle, 441.0, 0.5);
    EXPECT_NEAR(peak, 16000, 20);
}

// The program's way of reading: block after block while the device goes on recording, for
// longer than the ring holds. Every frame read continues the device's file where the block
// before ended, across the wrap of the ring.
TEST_F(CaptureTest, BlocksReadWhileRecordingContinueEachOtherAcrossTheWrap) {
    const std::vector<int16_t> input = rampFrames(44000);  // whole ramps: the file loops seamlessly
    UseDevice(input, 44100);
    FMOD_CREATESOUNDEXINFO ex = RingFormat();
    FMOD_SOUND* ring = nullptr;
    ASSERT_EQ(FMOD_System_CreateSound(system, nullptr, 0x448, &ex, &ring), FMOD_OK);
    ASSERT_EQ(FMOD_System_RecordStart(system, ring, 1), FMOD_OK);
    unsigned last = 0;
    unsigned long long read = 0;
    bool havePrevious = false;
    int previous = 0;  // the left value of the last frame read
    size_t breaks = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2600);
    while (std::chrono::steady_clock::now() < end) {
        unsigned p = 0;
        FMOD_System_GetRecordPosition(system, &p);
        if (p != last) {
            const unsigned n = (p + kRingFrames - last) % kRingFrames;
            void* p1 = nullptr;
            void* p2 = nullptr;
            unsigned l1 = 0, l2 = 0;
            ASSERT_EQ(FMOD_Sound_Lock(ring, last * 4, n * 4, &p1, &p2, &l1, &l2), FMOD_OK);
            std::vector<int16_t> block((l1 + l2) / 2);
            std::memcpy(block.data(), p1, l1);
            if (p2) std::memcpy(block.data() + l1 / 2, p2, l2);
            ASSERT_EQ(FMOD_Sound_Unlock(ring, p1, p2, l1, l2), FMOD_OK);
            for (size_t i = 0; i < block.size(); i += 2) {
                // The ramp: left rises by 16 a frame from -16000 and starts again every 2000.
                if (havePrevious && block[i] != (previous == 15984 ? -16000 : previous + 16))
                    ++breaks;
                previous = block[i];
                havePrevious = true;
                if (block[i + 1] != -block[i]) ++breaks;
            }
            read += n;
            last = p;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(FMOD_System_RecordStop(system), FMOD_OK);
    ExpectTheDeviceKeptUp();
    EXPECT_GT(read, kRingFrames);  // the ring wrapped at least once
    EXPECT_EQ(breaks, 0u);
    EXPECT_EQ(FMOD_Sound_Release(ring), FMOD_OK);
}

// A stop only stops writing: the ring stays as it was however long afterwards. The next start
// (the program's next file) writes through the same running stream, neither stopped nor
// started again, from the ring's start, and nothing it writes was captured before that start,
// although the device still held input from before it: here its reader was held inside the
// device across the start, as a busy plugin holds it. The device goes when the recorded sound
// does.
TEST_F(CaptureTest, AStopAndTheNextStartKeepTheDeviceRunningAndWriteNothingFromBeforeTheStart) {
    // Frame i of the input names itself: its left sample is i modulo 65,536.
    std::vector<int16_t> input(size_t(kNames) * 2);
    for (size_t i = 0; i < kNames; ++i) {
        input[2 * i] = int16_t(uint16_t(i));
        input[2 * i + 1] = int16_t(~uint16_t(i));
    }
    UseDevice(input, 44100);
    FMOD_CREATESOUNDEXINFO ex = RingFormat();
    FMOD_SOUND* ring = nullptr;
    ASSERT_EQ(FMOD_System_CreateSound(system, nullptr, 0x448, &ex, &ring), FMOD_OK);

    ASSERT_EQ(FMOD_System_RecordStart(system, ring, 1), FMOD_OK);
    RecordUntil(10000);
    ASSERT_EQ(FMOD_System_RecordStop(system), FMOD_OK);
    FMOD_BOOL recording = 1;
    EXPECT_EQ(FMOD_System_IsRecording(system, &recording), FMOD_OK);
    EXPECT_FALSE(recording);
    unsigned long long stoppedAt = 0;
    ASSERT_EQ(fmodex_System_GetRecordCount(system, &stoppedAt), FMOD_OK);
    const std::string stopped = RingBytes(ring);
    // Longer than two of the device's periods: a recorder still writing would have written.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(RingBytes(ring) == stopped) << "the ring changed after the recording stopped";
    unsigned long long count = 0;
    EXPECT_EQ(fmodex_System_GetRecordCount(system, &count), FMOD_OK);
    EXPECT_EQ(count, stoppedAt);

    // The next start while the device's reader is held: the device buffers what it captures
    // meanwhile, before and after the start, and hands it over once the reader is let go.
    ASSERT_TRUE(holdCapture(std::chrono::milliseconds(200)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t startNs = monotonicNs();
    ASSERT_EQ(FMOD_System_RecordStart(system, ring, 1), FMOD_OK);
    const unsigned position = RecordUntil(20000);
    ASSERT_EQ(FMOD_System_RecordStop(system), FMOD_OK);
    ExpectTheDeviceKeptUp();
    CaptureLog log;
    ASSERT_TRUE(readCaptureLog(captureLogPath(dir.path()), log));
    EXPECT_EQ(log.opens, 1);
    EXPECT_EQ(log.starts, 1) << "the device was started again";
    EXPECT_EQ(log.stops, 0) << "the device was stopped";
    EXPECT_EQ(log.holds, 1);

    // Frame after frame of the input from the ring's start...
    const std::string again = RingBytes(ring);
    std::vector<int16_t> frames(size_t(position) * 2);
    std::memcpy(frames.data(), again.data(), frames.size() * sizeof(int16_t));
    size_t breaks = 0;
    for (size_t i = 1; i < position; ++i)
        if (uint16_t(frames[2 * i]) != uint16_t(frames[2 * (i - 1)] + 1)) ++breaks;
    EXPECT_EQ(breaks, 0u);
    // ...and the first of them captured at the start or after it. The input's frame that it
    // names, of those it could be, is the one nearest to the start.
    const double rate = 44100;
    const auto atStart = int64_t(double(startNs - log.openNs) * rate / 1e9);
    const int64_t first =
        atStart + int16_t(uint16_t(uint16_t(frames[0]) - uint16_t(uint64_t(atStart) % kNames)));
    const int64_t capturedNs = log.openNs + int64_t(double(first) * 1e9 / rate);
    EXPECT_GE(capturedNs, startNs - int64_t(1e9 / rate))
        << "the recording starts with input captured " << (startNs - capturedNs) / 1000
        << " us before its start";

    // The recorded sound's release ends the device's stream.
    EXPECT_EQ(FMOD_Sound_Release(ring), FMOD_OK);
    EXPECT_TRUE(waitFor([&] { return ReadLog().closes == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(ReadLog().stops, 1);
}

// Nothing that ends or changes a recording waits for the device: its reader is held inside the
// device until the test lets it go, and every call returns meanwhile. A stop, a start into the
// same sound, the sound's release; a recording into another sound, which opens the device
// anew and records while the first stream still waits to close; the system's close; and a new
// system that records while that stream still waits.
TEST_F(CaptureTest, NothingWaitsForADeviceThatHoldsItsReader) {
    UseDevice(rampFrames(44000), 44100);
    FMOD_CREATESOUNDEXINFO ex = RingFormat();
    FMOD_SOUND* first = nullptr;
    ASSERT_EQ(FMOD_System_CreateSound(system, nullptr, 0x448, &ex, &first), FMOD_OK);
    ASSERT_EQ(FMOD_System_RecordStart(system, first, 1), FMOD_OK);
    RecordUntil(5000);
    ASSERT_TRUE(holdCapture(std::chrono::nanoseconds(-1)));

    ReturnsWhileHeld("a stop", [&] { EXPECT_EQ(FMOD_System_RecordStop(system), FMOD_OK); });
    ReturnsWhileHeld("a start into the same sound",
                     [&] { EXPECT_EQ(FMOD_System_RecordStart(system, first, 1), FMOD_OK); });
    ReturnsWhileHeld("the recorded sound's release",
                     [&] { EXPECT_EQ(FMOD_Sound_Release(first), FMOD_OK); });

    FMOD_SOUND* second = nullptr;
    ASSERT_EQ(FMOD_System_CreateSound(system, nullptr, 0x448, &ex, &second), FMOD_OK);
    ReturnsWhileHeld("a start into another sound",
                     [&] { EXPECT_EQ(FMOD_System_RecordStart(system, second, 1), FMOD_OK); });
    RecordUntil(5000);
    ReturnsWhileHeld("the system's close", [&] {
        EXPECT_EQ(FMOD_System_Close(system), FMOD_OK);
        EXPECT_EQ(FMOD_System_Release(system), FMOD_OK);
        system = nullptr;
    });

    ASSERT_EQ(openProgramSystem("nosound_nrt", &system), FMOD_OK);
    FMOD_SOUND* third = nullptr;
    ASSERT_EQ(FMOD_System_CreateSound(system, nullptr, 0x448, &ex, &third), FMOD_OK);
    ASSERT_EQ(FMOD_System_RecordStart(system, third, 1), FMOD_OK);
    RecordUntil(5000);
    ReturnsWhileHeld("the new system's close", [&] {
        EXPECT_EQ(FMOD_System_Close(system), FMOD_OK);
        EXPECT_EQ(FMOD_System_Release(system), FMOD_OK);
        system = nullptr;
    });

    // Let go, the first stream closes too, and every device the test opened is closed.
    EXPECT_EQ(releaseCapture(), 1);
    EXPECT_TRUE(waitFor([&] { return ReadLog().closes == 3; }, std::chrono::seconds(30)));
    const CaptureLog log = ReadLog();
    EXPECT_EQ(log.opens, 3);
    EXPECT_EQ(log.holds, 1);
}

// A process may end while a stream it gave up still waits to close on a device that holds its
// reader: it ends, normally, without waiting for the device and without a crash on the way out.
// The process is this test program run again for the case below; one that waited for the device
// would be ended after two minutes.
TEST_F(CaptureTest, AProcessEndsWhileAStreamWaitsToCloseOnAHeldDevice) {
    if (std::getenv("TARNWELL_TEST_CAPTURE_CHILD")) {
        UseDevice(rampFrames(44000), 44100);
        FMOD_CREATESOUNDEXINFO ex = RingFormat();
        FMOD_SOUND* ring = nullptr;
        ASSERT_EQ(FMOD_System_CreateSound(system, nullptr, 0x448, &ex, &ring), FMOD_OK);
        ASSERT_EQ(FMOD_System_RecordStart(system, ring, 1), FMOD_OK);
        RecordUntil(5000);
        ASSERT_TRUE(holdCapture(std::chrono::nanoseconds(-1)));
        EXPECT_EQ(FMOD_Sound_Release(ring), FMOD_OK);
        EXPECT_EQ(FMOD_System_Close(system), FMOD_OK);
        EXPECT_EQ(FMOD_System_Release(system), FMOD_OK);
        system = nullptr;
        std::exit(::testing::Test::HasFailure() ? 2 : 0);  // the reader is still held
    }
    const std::string command =
        "TARNWELL_TEST_CAPTURE_CHILD=1 timeout 120 /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=CaptureTest.AProcessEndsWhileAStreamWaitsToCloseOnAHeldDevice 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, child)) output += buffer;
    const int status = pclose(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
}
