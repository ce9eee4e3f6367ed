// The recording pass over a real capture device, in real time: ALSA's default input is the test
// sound card (testsupport/alsa), the audio library records it into the program's ring, and the
// passes come as the run's wait loop makes them, every 20 ms, until the loop is held (a message
// box left open) for a while.
//
// Every frame of the card's input names itself: its left sample is its number modulo 65,536.
// The pass feeds the left channel only, and 65,536 frames are a second and a half, so a sample
// alone cannot tell a frame from one a lap of the numbers earlier or later. The ring's position
// can: a block is the stretch of the ring that ends at the read position, so each fed frame's
// place in the ring is known, and the ring (88,200 frames) and the numbers (65,536) together
// repeat only every 722,534,400 frames, four and a half hours. From two frames fed one after the
// other the test finds how many frames of input lie between them, and whether the second is the
// later one.
//
// The device notes when its reader came too late and input was lost; the test reports that as
// what it is before it judges what was fed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "alsacapture.h"
#include "audiofiles.h"
#include "audiostreams.h"
#include "fmodexlinked.h"
#include "recordinginput.h"

using analysis::RecordingInput;

namespace {

constexpr quint64 kRing = RecordingInput::kRingFrames;
constexpr quint64 kNames = 65536;               // the left sample names its frame modulo this
constexpr quint64 kCycle = kRing * kNames / 8;  // both repeat together (their gcd is 8)
constexpr unsigned kPassMs = 20;

// A fed frame: where it lay in the ring, and its name.
struct Fed {
    unsigned ring = 0;
    quint16 name = 0;
};

// How many frames of input lie from `a` to `b` (1: b came right after a), counted forward
// modulo kCycle; 0 when no frame of the input could be at both places with both names.
quint64 Step(const Fed& a, const Fed& b) {
    const quint64 inRing = (b.ring + kRing - a.ring) % kRing;
    const quint64 inNames = quint16(b.name - a.name);
    if (inRing == 1 && inNames == 1) return 1;
    for (quint64 x = inRing; x < kCycle; x += kRing)
        if (x % kNames == inNames) return x;
    return 0;
}

bool Later(quint64 step) {
    return step > 0 && step < kCycle / 2;
}

class RecordingOverACaptureDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The input: its frames numbered, left the number, right its mirror. Looping every
        // 65,536 frames, the numbers run on across the file's end.
        std::vector<int16_t> frames(kNames * 2);
        for (quint64 i = 0; i < kNames; ++i) {
            frames[2 * i] = int16_t(quint16(i));
            frames[2 * i + 1] = int16_t(~quint16(i));
        }
        s_dir = new testsupport::TempDir;
        testsupport::writeBytes(s_dir->file("input.raw"),
                                std::string(reinterpret_cast<const char*>(frames.data()),
                                            frames.size() * sizeof(int16_t)));
        ASSERT_TRUE(testsupport::useFileCaptureDevice(s_dir->path(), s_dir->file("input.raw"),
                                                      int(RecordingInput::kRate)));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(testsupport::openProgramSystem("nosound_nrt", &system), FMOD_OK);
    }
    void TearDown() override {
        if (system) {
            FMOD_System_Close(system);
            FMOD_System_Release(system);
        }
    }

    // One pass; what it fed is appended to `fed`, and its size returned.
    size_t Pass(RecordingInput& input, std::vector<Fed>& fed) {
        std::vector<float> samples;
        input.RunPass([&](float s) { samples.push_back(s); });
        const size_t end = input.lastReadPosition() + kRing;
        for (size_t k = 0; k < samples.size(); ++k)
            fed.push_back(
                {unsigned((end - samples.size() + k) % kRing), quint16(qint16(samples[k]))});
        return samples.size();
    }
    // Passes every kPassMs for `ms`.
    void PassFor(RecordingInput& input, std::vector<Fed>& fed, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Pass(input, fed);
            std::this_thread::sleep_for(std::chrono::milliseconds(kPassMs));
        }
    }

    static testsupport::TempDir* s_dir;
    const fmodex::Api api = fmodex::LinkedApi();
    FMOD_SYSTEM* system = nullptr;
};

testsupport::TempDir* RecordingOverACaptureDevice::s_dir = nullptr;

// Places in fed[from, to) where a frame is not the one recorded right after the frame before.
size_t Breaks(const std::vector<Fed>& fed, size_t from, size_t to) {
    size_t breaks = 0;
    for (size_t k = std::max<size_t>(from, 1); k < to; ++k)
        if (Step(fed[k - 1], fed[k]) != 1) ++breaks;
    return breaks;
}

}  // namespace

// Passes that keep up feed the input whole, frame after frame. After a stall of the wait loop
// every frame fed is later than the one fed before it: a stall shorter than the ring, one
// longer, and one of more than two laps. The pass after the stall feeds what the ring still
// holds of the newest input (well over a second of it), and the passes after it go on from
// there without a gap.
TEST_F(RecordingOverACaptureDevice, EveryFrameFedIsLaterThanTheOneBeforeHoweverLongTheLoopStalls) {
    const struct {
        const char* what;
        int stallMs;
    } cases[] = {
        {"a stall of 1.9 s, shorter than the ring", 1900},
        {"a stall of 2.6 s: the recorder came round the ring", 2600},
        {"a stall of 5 s: more than two laps", 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Fed> fed;
        {
            RecordingInput input(api);
            input.Create(system);
            input.Start();
            PassFor(input, fed, 700);
            const size_t beforeStall = fed.size();
            std::this_thread::sleep_for(std::chrono::milliseconds(c.stallMs));
            const size_t late = Pass(input, fed);
            const size_t afterLate = fed.size();
            PassFor(input, fed, 400);
            FMOD_System_RecordStop(system);

            testsupport::CaptureLog log;
            std::string why;
            ASSERT_TRUE(
                testsupport::readCaptureLog(testsupport::captureLogPath(s_dir->path()), log, &why))
                << why;
            ASSERT_TRUE(log.overruns.empty()) << log.overrunText();

            // Before the stall: the input whole, in order.
            ASSERT_GT(beforeStall, RecordingInput::kRate / 4) << "too little recorded";
            EXPECT_EQ(Breaks(fed, 0, beforeStall), 0u);
            // The pass after it: later than all before, in order, and most of the ring.
            const quint64 across = Step(fed[beforeStall - 1], fed[beforeStall]);
            EXPECT_TRUE(Later(across))
                << "the late pass went back " << kCycle - across << " frames";
            EXPECT_EQ(Breaks(fed, beforeStall + 1, afterLate), 0u);
            EXPECT_GE(late, RecordingInput::kRate * 3 / 2);
            EXPECT_LE(late, kRing - RecordingInput::kWriteMarginFrames);
            // And on from there without a gap.
            EXPECT_GT(fed.size(), afterLate);
            EXPECT_EQ(Breaks(fed, afterLate, fed.size()), 0u);
            // Later than the one before, everywhere.
            size_t earlier = 0;
            for (size_t k = 1; k < fed.size(); ++k)
                if (!Later(Step(fed[k - 1], fed[k]))) ++earlier;
            EXPECT_EQ(earlier, 0u);
        }
    }
}
