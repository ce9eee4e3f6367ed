// The recording pass over a real capture device, in real time: ALSA's default input is the test
// sound card (testsupport/alsa), the audio library records it into the program's ring, and the
// passes come as the run's wait loop makes them, every 20 ms, except where the loop is held (a
// message box left open) or the card holds the library's reader (a busy or stalled plugin).
//
// Every frame of the card's input names itself: its left sample is its number modulo 65,536.
// The card's log says which of its frames it handed to the library, run by run (a run ends
// when the card overruns, and the next starts where the reader came back), and the pass says
// which frame of the recording each sample it fed is (its count). So once the first frame of a
// recording is placed, the test knows which input frame every frame fed must be, and checks
// every one by its name. The first frame is placed by its name and the moment it was fed: of
// the input frames with that name (one every 1.49 s), the last one captured before then.
#include <gtest/gtest.h>
#include <time.h>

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

constexpr quint64 kNames = 65536;  // the left sample names its frame modulo this
constexpr int kPassMs = 20;
constexpr double kRate = RecordingInput::kRate;

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A fed frame: the recording's frame it is (counted from 0 at the file's start), and its name.
struct Fed {
    quint64 count = 0;
    quint16 name = 0;
};

// One file's recording: when it started, what the passes fed of it, and when they first fed.
struct Recording {
    int64_t startNs = 0;
    std::vector<Fed> fed;
    int64_t firstFedNs = 0;
};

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
        // Every device the tests opened closes on a thread of the audio library's own: the
        // process ends after them.
        testsupport::waitFor(
            [] {
                const testsupport::CaptureLog log = Log();
                return log.closes == log.opens;
            },
            std::chrono::seconds(60));
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(testsupport::openProgramSystem("nosound_nrt", &system), FMOD_OK);
    }
    void TearDown() override {
        testsupport::releaseCapture();  // a failed test leaves no reader held
        if (system) {
            FMOD_System_Close(system);
            FMOD_System_Release(system);
        }
    }

    static testsupport::CaptureLog Log() {
        testsupport::CaptureLog log;
        std::string why;
        EXPECT_TRUE(
            testsupport::readCaptureLog(testsupport::captureLogPath(s_dir->path()), log, &why))
            << why;
        return log;
    }

    // A file's start, as the run makes it.
    static void Start(RecordingInput& input, Recording& r) {
        r.startNs = MonotonicNs();
        input.Start();
    }
    // One pass; what it fed is appended, and its size returned.
    static size_t Pass(RecordingInput& input, Recording& r) {
        std::vector<float> samples;
        input.RunPass([&](float s) { samples.push_back(s); });
        if (r.fed.empty() && !samples.empty()) r.firstFedNs = MonotonicNs();
        for (size_t k = 0; k < samples.size(); ++k)
            r.fed.push_back({input.lastCount() - samples.size() + k, quint16(qint16(samples[k]))});
        return samples.size();
    }
    // Passes every kPassMs for `ms`.
    static void PassFor(RecordingInput& input, Recording& r, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Pass(input, r);
            std::this_thread::sleep_for(std::chrono::milliseconds(kPassMs));
        }
    }

    // Checks every frame fed of recording `r` of the device opened last: each is the input
    // frame the device handed over at its place in the recording, the first of them captured
    // at the recording's start or after it, and none fed twice or after a later one. Returns
    // the places where the recording's frames fed skip some (a pass later than the ring).
    static std::vector<size_t> Check(const Recording& r) {
        std::vector<size_t> gaps;
        const testsupport::CaptureLog log = Log();
        const std::vector<testsupport::CaptureLog::Run> runs = log.lastOpenRuns();
        EXPECT_FALSE(runs.empty()) << "the device never started";
        EXPECT_FALSE(r.fed.empty()) << "nothing was fed";
        if (runs.empty() || r.fed.empty()) return gaps;
        // The library starts the device once; only the card's overruns start it again.
        size_t overruns = 0;
        for (const testsupport::CaptureLog::Overrun& o : log.overruns)
            overruns += o.open == log.opens;
        EXPECT_EQ(runs.size(), overruns + 1) << "the device was restarted";

        // The recording's first frame: of the frames with its name, the last one captured
        // before it was fed.
        EXPECT_EQ(r.fed.front().count, 0u) << "the passes did not start at the recording's start";
        const int64_t openNs = runs.front().openNs;
        const auto atFed = int64_t(double(r.firstFedNs - openNs) * kRate / 1e9);
        const int64_t first =
            atFed - int64_t(quint16(quint16(quint64(atFed) % kNames) - r.fed.front().name));
        const auto capturedNs = [&](int64_t frame) {
            return openNs + int64_t(double(frame) * 1e9 / kRate);
        };
        EXPECT_GE(capturedNs(first), r.startNs - int64_t(1e9 / kRate))
            << "the recording starts with input captured " << (r.startNs - capturedNs(first)) / 1000
            << " us before the file's start";
        size_t run = 0;
        while (run < runs.size() &&
               (quint64(first) < runs[run].first || quint64(first) >= runs[run].readEnd))
            ++run;
        EXPECT_LT(run, runs.size()) << "the first frame fed was never handed over";
        if (run == runs.size()) return gaps;

        // Every frame after it, by its place in the recording: the frames handed over, in
        // order, skipping what the device lost to its overruns.
        quint64 frame = quint64(first);
        quint64 at = 0;  // the recording's frame `frame` is
        size_t wrong = 0, backwards = 0;
        for (size_t k = 0; k < r.fed.size(); ++k) {
            const Fed& f = r.fed[k];
            if (k > 0 && f.count <= r.fed[k - 1].count) {
                ++backwards;
                continue;
            }
            if (k > 0 && f.count != r.fed[k - 1].count + 1) gaps.push_back(k);
            quint64 ahead = f.count - at;
            while (run < runs.size() && frame + ahead >= runs[run].readEnd) {
                ahead -= runs[run].readEnd - frame;
                if (++run < runs.size()) frame = runs[run].first;
            }
            if (run == runs.size()) {
                ADD_FAILURE() << "fed frame " << f.count << " was never handed over";
                break;
            }
            frame += ahead;
            at = f.count;
            if (f.name != quint16(frame % kNames)) {
                if (wrong == 0)
                    ADD_FAILURE() << "the recording's frame " << f.count << " is named " << f.name
                                  << ", not " << frame % kNames;
                ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0u) << "frames fed that the device did not hand over there";
        EXPECT_EQ(backwards, 0u) << "frames fed twice or after later ones";
        return gaps;
    }

    static testsupport::TempDir* s_dir;
    const fmodex::Api api = fmodex::LinkedApi();
    FMOD_SYSTEM* system = nullptr;
};

testsupport::TempDir* RecordingOverACaptureDevice::s_dir = nullptr;

}  // namespace

// The passes keep up: every frame recorded is fed, in order, once.
TEST_F(RecordingOverACaptureDevice, PassesEvery20MsFeedEveryFrame) {
    RecordingInput input(api);
    input.Create(system);
    Recording r;
    Start(input, r);
    PassFor(input, r, 3000);
    FMOD_System_RecordStop(system);
    EXPECT_TRUE(Check(r).empty());
    EXPECT_GT(r.fed.size(), size_t(kRate)) << "too little recorded";
}

// The card holds the library's reader while the passes go on: nothing comes in meanwhile, the
// card overruns, and then the input goes on from where the card started again. The engine
// hears none of it twice, and nothing that was not recorded.
TEST_F(RecordingOverACaptureDevice, ACaptureHeldWhileThePassesGoOnFeedsEachFrameOnce) {
    const struct {
        const char* what;
        int intoMs;  // into the recording
        int heldMs;
    } cases[] = {
        {"capture held 1.0 s, 3 s into a recording", 3000, 1000},
        {"capture held 1.1 s, 3 s into a recording", 3000, 1100},
        {"capture held 1.2 s, 3 s into a recording", 3000, 1200},
        {"capture held 1.5 s, 3 s into a recording", 3000, 1500},
        {"capture held 1.5 s, 1 s into a recording", 1000, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingInput input(api);
        input.Create(system);
        Recording r;
        Start(input, r);
        PassFor(input, r, c.intoMs);
        ASSERT_TRUE(testsupport::holdCapture(std::chrono::milliseconds(c.heldMs)));
        PassFor(input, r, c.heldMs + 1000);
        FMOD_System_RecordStop(system);
        EXPECT_TRUE(Check(r).empty());
        EXPECT_GE(Log().holds, 1);
    }
}

// The whole process stopped: neither the card's reader nor the passes run, while the card's
// clock runs on.
TEST_F(RecordingOverACaptureDevice, AProcessStoppedForSecondsFeedsEachFrameOnce) {
    RecordingInput input(api);
    input.Create(system);
    Recording r;
    Start(input, r);
    PassFor(input, r, 1000);
    ASSERT_TRUE(testsupport::holdCapture(std::chrono::milliseconds(2600)));
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    PassFor(input, r, 1000);
    FMOD_System_RecordStop(system);
    EXPECT_TRUE(Check(r).empty());
}

// A file change: the recording stops and the next file's starts, through the same running
// device, whose reader the card holds from just before the start. The device meanwhile
// captures input from before the start and, for a short hold, still holds it when the reader
// comes back; the new file's engine hears none of it, nor anything of the previous file's
// recording.
TEST_F(RecordingOverACaptureDevice, AFileChangeFeedsTheNewFileOnlyWhatWasRecordedForIt) {
    const struct {
        const char* what;
        int heldMs;
    } cases[] = {
        {"the new recording delivers nothing for 1.3 s", 1300},
        {"the new recording delivers nothing for 0.3 s", 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingInput input(api);
        input.Create(system);
        Recording previous;
        Start(input, previous);
        PassFor(input, previous, 1000);
        FMOD_System_RecordStop(system);
        EXPECT_TRUE(Check(previous).empty());

        ASSERT_TRUE(testsupport::holdCapture(std::chrono::milliseconds(c.heldMs)));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Recording next;
        Start(input, next);
        PassFor(input, next, c.heldMs + 1000);
        FMOD_System_RecordStop(system);
        EXPECT_TRUE(Check(next).empty());
        EXPECT_EQ(Log().lastOpenRuns().front().open, Log().opens);
    }
}

// A pass held up (the wait loop under a message box) feeds what the ring still holds of the
// newest input, well over a second of it, in order, after everything fed before: one gap. The
// passes after it go on from there without a gap.
TEST_F(RecordingOverACaptureDevice, ALatePassFeedsTheNewestInputInOrderWithOneGap) {
    for (int lateMs : {1900, 2600, 5000, 30000}) {
        SCOPED_TRACE("a pass " + std::to_string(lateMs) + " ms late");
        RecordingInput input(api);
        input.Create(system);
        Recording r;
        Start(input, r);
        PassFor(input, r, 700);
        const size_t before = r.fed.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
        const size_t late = Pass(input, r);
        PassFor(input, r, 400);
        FMOD_System_RecordStop(system);
        EXPECT_EQ(Check(r), std::vector<size_t>{before});
        EXPECT_GE(late, size_t(kRate * 3 / 2));
        EXPECT_LE(late, size_t(RecordingInput::kRingFrames - RecordingInput::kWriteMarginFrames));
        EXPECT_GT(r.fed.size(), before + late) << "nothing after the late pass";
    }
}
