// Recording from a real capture device: ALSA's default input made a file-backed device paced by
// the clock (testsupport/alsa), so the ring's content can be checked against what was played
// in, once the device's log shows that the library read every frame it captured. A device at the
// ring's rate is copied bit for bit; a device that only offers another rate is recorded at that
// rate and converted, keeping pitch and level.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "alsacapture.h"
#include "audiotest.h"

using namespace testsupport;

namespace {

constexpr unsigned kRingFrames = 88200;  // two seconds at 44.1 kHz, as the program records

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

    void TearDown() override {
        AudioTest::TearDown();
        unsetenv("ALSA_CONFIG_PATH");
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

// Stopping returns at once (the program stops the recording at every file change, on its
// window's thread) and leaves nothing behind that writes: the ring stays as it was however long
// afterwards, and the next start records from the ring's start again, on a device opened anew.
TEST_F(CaptureTest, AStoppedRecordingWritesNoMoreAndTheNextStartRecordsAgain) {
    const std::vector<int16_t> input = rampFrames(44000);  // whole ramps: the file loops seamlessly
    UseDevice(input, 44100);
    FMOD_CREATESOUNDEXINFO ex = RingFormat();
    FMOD_SOUND* ring = nullptr;
    ASSERT_EQ(FMOD_System_CreateSound(system, nullptr, 0x448, &ex, &ring), FMOD_OK);
    const auto ringBytes = [&] {
        void* p1 = nullptr;
        void* p2 = nullptr;
        unsigned l1 = 0, l2 = 0;
        EXPECT_EQ(FMOD_Sound_Lock(ring, 0, kRingFrames * 4, &p1, &p2, &l1, &l2), FMOD_OK);
        std::string bytes(static_cast<const char*>(p1), l1);
        FMOD_Sound_Unlock(ring, p1, p2, l1, l2);
        return bytes;
    };

    ASSERT_EQ(FMOD_System_RecordStart(system, ring, 1), FMOD_OK);
    RecordUntil(10000);
    ASSERT_EQ(FMOD_System_RecordStop(system), FMOD_OK);
    FMOD_BOOL recording = 1;
    EXPECT_EQ(FMOD_System_IsRecording(system, &recording), FMOD_OK);
    EXPECT_FALSE(recording);
    const std::string stopped = ringBytes();
    // Longer than two of the device's periods: a thread still recording would have written.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(ringBytes() == stopped) << "the ring changed after the recording stopped";

    ASSERT_EQ(FMOD_System_RecordStart(system, ring, 1), FMOD_OK);
    const unsigned position = RecordUntil(10000);
    ASSERT_EQ(FMOD_System_RecordStop(system), FMOD_OK);
    ExpectTheDeviceKeptUp();
    CaptureLog log;
    ASSERT_TRUE(readCaptureLog(captureLogPath(dir.path()), log));
    EXPECT_EQ(log.opens, 2);
    // The new recording from the ring's start: the ramp, frame after frame.
    const std::string again = ringBytes();
    std::vector<int16_t> frames(size_t(position) * 2);
    std::memcpy(frames.data(), again.data(), frames.size() * sizeof(int16_t));
    size_t breaks = 0;
    for (size_t i = 1; i < position; ++i) {
        const int16_t previous = frames[2 * (i - 1)];
        if (frames[2 * i] != (previous == 15984 ? -16000 : previous + 16)) ++breaks;
        if (frames[2 * i + 1] != -frames[2 * i]) ++breaks;
    }
    EXPECT_EQ(breaks, 0u);
    EXPECT_EQ(FMOD_Sound_Release(ring), FMOD_OK);
}
