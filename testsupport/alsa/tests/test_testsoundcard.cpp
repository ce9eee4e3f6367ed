// The test sound card through ALSA itself. Its output plays what it was given at its rate by
// the clock and records it, reports an application that comes too late (and what went out
// instead), and a stalled card never moves. Its input delivers, for every frame, the input
// file's frame for the moment it was captured, and a reader that lets the buffer fill overruns
// and finds it noted. The clock checks are one-sided: a loaded machine can only make the test
// later, never the card faster.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "alsacapture.h"
#include "alsaplayback.h"
#include "audiofiles.h"

using namespace testsupport;

namespace {

constexpr unsigned kRate = 44100;
constexpr snd_pcm_uframes_t kBuffer = 8192;
constexpr snd_pcm_uframes_t kPeriod = 1024;

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SleepFrames(snd_pcm_uframes_t frames) {
    std::this_thread::sleep_for(std::chrono::microseconds(frames * 1000000 / kRate));
}

// Frames whose every sample says where it is: frame i holds (first + i) and its negative.
std::vector<float> Numbered(uint64_t first, snd_pcm_uframes_t frames) {
    std::vector<float> out(frames * 2);
    for (snd_pcm_uframes_t i = 0; i < frames; ++i) {
        out[2 * i] = float(first + i) / 1048576.0f;
        out[2 * i + 1] = -out[2 * i];
    }
    return out;
}

class TestSoundCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        record = dir.file("played.raw");
        TestSoundCard card;
        card.playbackRecord = record;
        ASSERT_TRUE(useTestSoundCard(dir.path(), card));
    }
    void TearDown() override {
        if (pcm) snd_pcm_close(pcm);
        setPlaybackStalled(false);
        unsetenv("ALSA_CONFIG_PATH");
    }

    // Opens the default output, float stereo, starting once the buffer is full and stopping
    // when it runs out (or, with `neverStop`, going on).
    void Open(bool neverStop = false) {
        ASSERT_EQ(snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0), 0);
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_hw_params_alloca(&hw);
        ASSERT_GE(snd_pcm_hw_params_any(pcm, hw), 0);
        ASSERT_EQ(snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED), 0);
        ASSERT_EQ(snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT_LE), 0);
        ASSERT_EQ(snd_pcm_hw_params_set_channels(pcm, hw, 2), 0);
        ASSERT_EQ(snd_pcm_hw_params_set_rate(pcm, hw, kRate, 0), 0);
        ASSERT_EQ(snd_pcm_hw_params_set_period_size(pcm, hw, kPeriod, 0), 0);
        ASSERT_EQ(snd_pcm_hw_params_set_buffer_size(pcm, hw, kBuffer), 0);
        ASSERT_EQ(snd_pcm_hw_params(pcm, hw), 0);
        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_sw_params_alloca(&sw);
        ASSERT_EQ(snd_pcm_sw_params_current(pcm, sw), 0);
        ASSERT_EQ(snd_pcm_sw_params_set_start_threshold(pcm, sw, kBuffer), 0);
        if (neverStop) {
            snd_pcm_uframes_t boundary = 0;
            ASSERT_EQ(snd_pcm_sw_params_get_boundary(sw, &boundary), 0);
            ASSERT_EQ(snd_pcm_sw_params_set_stop_threshold(pcm, sw, boundary), 0);
        }
        ASSERT_EQ(snd_pcm_sw_params(pcm, sw), 0);
    }

    snd_pcm_sframes_t Write(const std::vector<float>& frames) {
        return snd_pcm_writei(pcm, frames.data(), frames.size() / 2);
    }

    PlaybackRecord Read() {
        PlaybackRecord r;
        std::string why;
        EXPECT_TRUE(readPlaybackRecord(record, kRate, 2, r, &why)) << why;
        return r;
    }

    static bool Holds(const PlaybackRecord& r, uint64_t at, const std::vector<float>& frames) {
        if (at * 2 + frames.size() > r.samples.size()) return false;
        return std::equal(frames.begin(), frames.end(), r.samples.begin() + at * 2);
    }

    TempDir dir;
    std::string record;
    snd_pcm_t* pcm = nullptr;
};

TEST_F(TestSoundCardTest, PlaysEveryFrameAtItsRateAndRecordsIt) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // Everything is written before the card starts, so the test never has to keep up with it.
    const std::vector<float> first = Numbered(0, kBuffer / 2);
    const std::vector<float> second = Numbered(kBuffer / 2, kBuffer / 2);
    const int64_t before = MonotonicNs();
    ASSERT_EQ(Write(first), snd_pcm_sframes_t(kBuffer / 2));
    EXPECT_EQ(snd_pcm_state(pcm), SND_PCM_STATE_PREPARED);
    ASSERT_EQ(Write(second), snd_pcm_sframes_t(kBuffer / 2));  // the buffer is full: it starts
    EXPECT_EQ(snd_pcm_state(pcm), SND_PCM_STATE_RUNNING);
    ASSERT_EQ(snd_pcm_drain(pcm), 0);  // woken period by period until all is played
    const int64_t drained = MonotonicNs();
    snd_pcm_close(pcm);
    pcm = nullptr;

    const PlaybackRecord r = Read();
    ASSERT_EQ(r.frames(), kBuffer);
    EXPECT_TRUE(Holds(r, 0, first));
    EXPECT_TRUE(Holds(r, kBuffer / 2, second));
    ASSERT_EQ(r.runs.size(), 1u);
    EXPECT_EQ(r.runs[0].end, PlaybackRecord::RunEnd::Stopped);
    EXPECT_TRUE(r.underruns().empty());
    EXPECT_TRUE(r.silences.empty());
    // The card's own times: it started after the first write, and the drain could not end
    // before the clock had passed the last frame.
    EXPECT_GE(r.runs[0].startNs, before);
    const int64_t last = *r.playedAt(kBuffer - 1);
    EXPECT_EQ(last - r.runs[0].startNs, int64_t((kBuffer - 1) * 1000000000ull / kRate));
    EXPECT_GE(drained, last);
}

TEST_F(TestSoundCardTest, AnApplicationThatComesTooLateFindsTheCardStopped) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::vector<float> first = Numbered(0, kBuffer);
    const std::vector<float> late = Numbered(kBuffer, kBuffer);
    ASSERT_EQ(Write(first), snd_pcm_sframes_t(kBuffer));
    SleepFrames(2 * kBuffer);  // the card has played everything and gone on waiting
    const int64_t noticed = MonotonicNs();
    EXPECT_EQ(Write(late), -EPIPE);
    EXPECT_EQ(snd_pcm_state(pcm), SND_PCM_STATE_XRUN);
    // Recovering starts a new run with the frames written then.
    ASSERT_EQ(snd_pcm_prepare(pcm), 0);
    ASSERT_EQ(Write(late), snd_pcm_sframes_t(kBuffer));
    ASSERT_EQ(snd_pcm_drain(pcm), 0);
    snd_pcm_close(pcm);
    pcm = nullptr;

    const PlaybackRecord r = Read();
    ASSERT_EQ(r.frames(), 2 * kBuffer);
    EXPECT_TRUE(Holds(r, 0, first));
    EXPECT_TRUE(Holds(r, kBuffer, late));
    ASSERT_EQ(r.runs.size(), 2u);
    const std::vector<PlaybackRecord::Run> underruns = r.underruns();
    ASSERT_EQ(underruns.size(), 1u);
    EXPECT_EQ(underruns[0].endFrame, kBuffer);
    // It fell silent after its last frame, before the application noticed.
    EXPECT_LE(*r.playedAt(kBuffer - 1), noticed);
    EXPECT_GT(r.runs[1].startNs, *r.playedAt(kBuffer - 1));
    EXPECT_EQ(r.runs[1].end, PlaybackRecord::RunEnd::Stopped);
}

TEST_F(TestSoundCardTest, WithoutAStopThresholdLateFramesBecomeSilence) {
    ASSERT_NO_FATAL_FAILURE(Open(true));
    const std::vector<float> first = Numbered(1, kBuffer);
    ASSERT_EQ(Write(first), snd_pcm_sframes_t(kBuffer));
    SleepFrames(2 * kBuffer);
    ASSERT_GE(snd_pcm_avail_update(pcm), snd_pcm_sframes_t(kBuffer));  // no xrun
    ASSERT_EQ(snd_pcm_state(pcm), SND_PCM_STATE_RUNNING);
    ASSERT_EQ(snd_pcm_drop(pcm), 0);
    snd_pcm_close(pcm);
    pcm = nullptr;

    const PlaybackRecord r = Read();
    ASSERT_GE(r.frames(), 2 * kBuffer);
    EXPECT_TRUE(Holds(r, 0, first));
    ASSERT_FALSE(r.silences.empty());
    EXPECT_EQ(r.silences[0].frame, kBuffer);
    uint64_t silent = 0;
    for (const PlaybackRecord::Silence& s : r.silences) {
        EXPECT_EQ(s.ns, *r.playedAt(s.frame));
        for (uint64_t i = s.frame; i < s.frame + s.count; ++i)
            EXPECT_TRUE(r.frame(i)[0] == 0.0f && r.frame(i)[1] == 0.0f) << i;
        silent += s.count;
    }
    EXPECT_EQ(kBuffer + silent, r.frames());
    EXPECT_TRUE(r.underruns().empty());
}

TEST_F(TestSoundCardTest, AStalledCardTakesItsBufferAndNeverMoves) {
    setPlaybackStalled(true);
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_EQ(Write(Numbered(0, kBuffer)), snd_pcm_sframes_t(kBuffer));
    ASSERT_EQ(snd_pcm_state(pcm), SND_PCM_STATE_RUNNING);
    // No wake-up in four periods' time, no room, no underrun.
    pollfd fds[4];
    const int n = snd_pcm_poll_descriptors(pcm, fds, 4);
    ASSERT_GT(n, 0);
    EXPECT_EQ(poll(fds, nfds_t(n), int(4 * kPeriod * 1000 / kRate)), 0);
    SleepFrames(2 * kBuffer);
    EXPECT_EQ(snd_pcm_avail_update(pcm), 0);
    EXPECT_EQ(snd_pcm_state(pcm), SND_PCM_STATE_RUNNING);
    ASSERT_EQ(snd_pcm_drop(pcm), 0);
    snd_pcm_close(pcm);
    pcm = nullptr;

    const PlaybackRecord r = Read();
    EXPECT_EQ(r.frames(), 0u);
    ASSERT_EQ(r.runs.size(), 1u);
    EXPECT_EQ(r.runs[0].end, PlaybackRecord::RunEnd::Stopped);
}

// ---- Capture ------------------------------------------------------------------------------

// The input: frame i says which it is, left i mod 2^15, right i / 2^15; three seconds long.
constexpr uint64_t kInputFrames = 3 * kRate;

uint64_t InputFrameOf(const int16_t* frame) {
    return uint64_t(frame[0]) | uint64_t(frame[1]) << 15;
}

class TestSoundCardCaptureTest : public ::testing::TestWithParam<snd_pcm_access_t> {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        std::vector<int16_t> input(kInputFrames * 2);
        for (uint64_t i = 0; i < kInputFrames; ++i) {
            input[2 * i] = int16_t(i & 0x7FFF);
            input[2 * i + 1] = int16_t(i >> 15);
        }
        FILE* f = std::fopen(dir.file("input.raw").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(input.data(), 2, input.size(), f), input.size());
        std::fclose(f);
        ASSERT_TRUE(useFileCaptureDevice(dir.path(), dir.file("input.raw"), kRate));
    }
    void TearDown() override {
        if (pcm) snd_pcm_close(pcm);
        unsetenv("ALSA_CONFIG_PATH");
    }

    // Opens the default input, 16-bit stereo, with `access` and a buffer of `buffer` frames.
    void Open(snd_pcm_access_t access, snd_pcm_uframes_t buffer,
              snd_pcm_uframes_t period = kPeriod) {
        ASSERT_EQ(snd_pcm_open(&pcm, "default", SND_PCM_STREAM_CAPTURE, 0), 0);
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_hw_params_alloca(&hw);
        ASSERT_GE(snd_pcm_hw_params_any(pcm, hw), 0);
        ASSERT_EQ(snd_pcm_hw_params_set_access(pcm, hw, access), 0);
        ASSERT_EQ(snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE), 0);
        ASSERT_EQ(snd_pcm_hw_params_set_channels(pcm, hw, 2), 0);
        ASSERT_EQ(snd_pcm_hw_params_set_rate(pcm, hw, kRate, 0), 0);
        ASSERT_EQ(snd_pcm_hw_params_set_period_size(pcm, hw, period, 0), 0);
        ASSERT_EQ(snd_pcm_hw_params_set_buffer_size(pcm, hw, buffer), 0);
        ASSERT_EQ(snd_pcm_hw_params(pcm, hw), 0);
        mapped = access == SND_PCM_ACCESS_MMAP_INTERLEAVED;
    }

    // Reads `frames` frames, waiting for them; the frames, or empty after an error (`error`).
    std::vector<int16_t> ReadFrames(snd_pcm_uframes_t frames, snd_pcm_sframes_t* error = nullptr) {
        std::vector<int16_t> out(frames * 2);
        snd_pcm_uframes_t got = 0;
        while (got < frames) {
            const snd_pcm_sframes_t n =
                mapped ? snd_pcm_mmap_readi(pcm, out.data() + 2 * got, frames - got)
                       : snd_pcm_readi(pcm, out.data() + 2 * got, frames - got);
            if (n < 0) {
                if (error) *error = n;
                return {};
            }
            got += snd_pcm_uframes_t(n);
        }
        return out;
    }

    CaptureLog Log() {
        CaptureLog log;
        std::string why;
        EXPECT_TRUE(readCaptureLog(captureLogPath(dir.path()), log, &why)) << why;
        return log;
    }

    // The input frames in `frames` follow each other from `first` on.
    static ::testing::AssertionResult FollowOn(const std::vector<int16_t>& frames, uint64_t first) {
        for (size_t i = 0; i < frames.size() / 2; ++i) {
            const uint64_t expected = (first + i) % kInputFrames;
            if (InputFrameOf(&frames[2 * i]) != expected)
                return ::testing::AssertionFailure()
                       << "frame " << i << " holds input frame " << InputFrameOf(&frames[2 * i])
                       << " instead of " << expected;
        }
        return ::testing::AssertionSuccess();
    }

    TempDir dir;
    snd_pcm_t* pcm = nullptr;
    bool mapped = false;
};

// A stopped device misses what the input played meanwhile: the frames after a new start are
// the input's for that moment, not the ones after the last frame read.
TEST_P(TestSoundCardCaptureTest, EachFrameIsTheInputOfTheMomentItWasCaptured) {
    // A buffer of three seconds: the test keeps up however busy the machine.
    ASSERT_NO_FATAL_FAILURE(Open(GetParam(), 16 * 8192, 8192));
    ASSERT_EQ(snd_pcm_start(pcm), 0);
    const std::vector<int16_t> first = ReadFrames(2 * kPeriod);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(FollowOn(first, 0));  // the device's first start is the input's frame 0
    ASSERT_EQ(snd_pcm_drop(pcm), 0);
    SleepFrames(kRate / 5);
    ASSERT_EQ(snd_pcm_prepare(pcm), 0);
    ASSERT_EQ(snd_pcm_start(pcm), 0);
    const std::vector<int16_t> second = ReadFrames(2 * kPeriod);
    ASSERT_FALSE(second.empty());
    snd_pcm_close(pcm);
    pcm = nullptr;

    const CaptureLog log = Log();
    EXPECT_EQ(log.rate, int(kRate));
    EXPECT_EQ(log.opens, 1);
    EXPECT_EQ(log.starts, 2);
    EXPECT_TRUE(log.overruns.empty()) << log.overrunText();
    const uint64_t restart = InputFrameOf(second.data());
    EXPECT_TRUE(FollowOn(second, restart));
    EXPECT_GE(restart, kRate / 5 + 2 * kPeriod);  // the fifth of a second it was stopped is gone
}

TEST_P(TestSoundCardCaptureTest, AReaderLaterThanTheBufferOverrunsAndFindsItNoted) {
    ASSERT_NO_FATAL_FAILURE(Open(GetParam(), kBuffer));
    ASSERT_EQ(snd_pcm_start(pcm), 0);
    const int64_t started = MonotonicNs();
    SleepFrames(3 * kBuffer);  // the buffer was full after a third of that
    const int64_t looked = MonotonicNs();
    snd_pcm_sframes_t error = 0;
    EXPECT_TRUE(ReadFrames(kPeriod, &error).empty());
    EXPECT_EQ(error, -EPIPE);
    EXPECT_EQ(snd_pcm_state(pcm), SND_PCM_STATE_XRUN);
    // Recovering starts the device again, at the input's frame of that moment.
    ASSERT_EQ(snd_pcm_prepare(pcm), 0);
    ASSERT_EQ(snd_pcm_start(pcm), 0);
    const std::vector<int16_t> after = ReadFrames(kPeriod);
    ASSERT_FALSE(after.empty());
    snd_pcm_close(pcm);
    pcm = nullptr;

    const CaptureLog log = Log();
    ASSERT_EQ(log.overruns.size(), 1u);
    const CaptureLog::Overrun& o = log.overruns[0];
    EXPECT_EQ(o.frame, kBuffer);  // nothing was read: the buffer held the input's first frames
    EXPECT_GE(o.ns, started);
    EXPECT_LE(o.ns + o.lateNs, MonotonicNs());
    EXPECT_GE(o.ns + o.lateNs, looked);
    EXPECT_GE(o.lateNs, int64_t(2 * kBuffer * 1000000000ull / kRate));
    // The frames the device missed until it was started again.
    const uint64_t restart = InputFrameOf(after.data());
    EXPECT_TRUE(FollowOn(after, restart));
    EXPECT_EQ(o.lostFrames, restart - kBuffer);
    EXPECT_GE(double(o.lostFrames), double(o.lateNs) * kRate / 1e9 - 2);
    EXPECT_EQ(log.lostFrames(), o.lostFrames);
    const std::string text = log.overrunText();
    EXPECT_EQ(text.rfind("the capture device overran: the reader came ", 0), 0u) << text;
    EXPECT_NE(text.find(" ms late (1 overrun, 0.19 s into the input; "), std::string::npos) << text;
}

// As a card gives them: the status's time by the monotonic clock, and a delay that is the input
// captured and not yet read, so that a reader can tell when each frame it reads was captured.
// The delay is counted at a moment no earlier than the status's time (a card's FIFO makes it
// larger than avail, never smaller), so a reader never takes a frame for later than it was.
TEST_P(TestSoundCardCaptureTest, ItsStatusTellsWhenTheFramesNotYetReadWereCaptured) {
    ASSERT_NO_FATAL_FAILURE(Open(GetParam(), 16 * 8192, 8192));
    ASSERT_EQ(snd_pcm_start(pcm), 0);
    ASSERT_FALSE(ReadFrames(kPeriod).empty());
    SleepFrames(kRate / 20);
    snd_pcm_status_t* status = nullptr;
    snd_pcm_status_alloca(&status);
    const int64_t before = MonotonicNs();
    ASSERT_EQ(snd_pcm_status(pcm, status), 0);
    const int64_t after = MonotonicNs();
    snd_htimestamp_t at{};
    snd_pcm_status_get_htstamp(status, &at);
    const int64_t statusNs = int64_t(at.tv_sec) * 1000000000 + at.tv_nsec;
    EXPECT_GE(statusNs, before);
    EXPECT_LE(statusNs, after);
    const snd_pcm_sframes_t delay = snd_pcm_status_get_delay(status);
    EXPECT_GE(delay, snd_pcm_sframes_t(snd_pcm_status_get_avail(status)));
    // The oldest frame not yet read is the one after those read; the delay says it was
    // captured delay frames before a moment between the status's time and the call's return,
    // which the log's clock confirms.
    const std::vector<int16_t> next = ReadFrames(1);
    ASSERT_FALSE(next.empty());
    const CaptureLog log = Log();
    const double frameNs = 1e9 / kRate;
    const double capturedNs = double(log.openNs) + double(InputFrameOf(next.data())) * frameNs;
    const double countedNs = capturedNs + double(delay) * frameNs;
    EXPECT_GE(countedNs, double(statusNs) - frameNs);
    EXPECT_LE(countedNs, double(after) + frameNs);
}

// A held reader stays inside the device, as a stalled plugin keeps its application's thread,
// while the device's clock runs on: for a time, or until the test lets it go. Held longer than
// the buffer holds, the device overruns as a card does; held shorter, the reader goes on with
// the frames that follow.
TEST_P(TestSoundCardCaptureTest, AHeldReaderWaitsInsideTheDeviceWhileItsClockRunsOn) {
    const struct {
        const char* what;
        snd_pcm_uframes_t buffer;
        int64_t holdMs;  // -1: until released
        bool overruns;
    } cases[] = {
        {"0.2 s, shorter than the buffer's three seconds", 16 * 8192, 200, false},
        {"0.6 s, longer than the buffer's 0.19 s", kBuffer, 600, true},
        {"until released", kBuffer, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Open(GetParam(), c.buffer, c.buffer / 8));
        ASSERT_EQ(snd_pcm_start(pcm), 0);
        std::atomic<int> reads{0};
        std::atomic<bool> quit{false};
        std::vector<std::vector<int16_t>> blocks;  // what the reader read, in order
        std::thread reader([&] {
            while (!quit.load()) {
                snd_pcm_sframes_t error = 0;
                std::vector<int16_t> block = ReadFrames(kPeriod, &error);
                if (block.empty()) {  // overran: started again, as PortAudio does
                    snd_pcm_prepare(pcm);
                    snd_pcm_start(pcm);
                    blocks.emplace_back();
                } else {
                    blocks.push_back(std::move(block));
                }
                ++reads;
            }
        });
        while (reads.load() < 3) std::this_thread::yield();
        ASSERT_TRUE(holdCapture(std::chrono::milliseconds(c.holdMs)));
        if (c.holdMs < 0) {
            // Held until released: it cannot have read anything meanwhile.
            const int held = reads.load();
            SleepFrames(kRate / 2);
            EXPECT_EQ(reads.load(), held);
            EXPECT_EQ(releaseCapture(), 1);
        }
        const int released = reads.load();
        while (reads.load() < released + 3) std::this_thread::yield();
        quit = true;
        reader.join();
        snd_pcm_close(pcm);
        pcm = nullptr;

        const CaptureLog log = Log();
        EXPECT_EQ(log.holds, 1);
        EXPECT_EQ(log.releases, 1);
        EXPECT_EQ(log.closes, 1);
        EXPECT_EQ(!log.overruns.empty(), c.overruns) << log.overrunText();
        // Every block read goes on from the one before, except across the overrun.
        size_t breaks = 0;
        for (size_t k = 1; k < blocks.size(); ++k) {
            if (blocks[k].empty() || blocks[k - 1].empty()) continue;
            const uint64_t end = InputFrameOf(&blocks[k - 1][blocks[k - 1].size() - 2]);
            if (!FollowOn(blocks[k], end + 1)) ++breaks;
        }
        EXPECT_EQ(breaks, 0u);
        std::remove(captureLogPath(dir.path()).c_str());
    }
}

// Read access copies frames out; mapped access (PortAudio's) fills the buffer in place.
std::string AccessName(const ::testing::TestParamInfo<snd_pcm_access_t>& access) {
    return access.param == SND_PCM_ACCESS_RW_INTERLEAVED ? "Read" : "Mapped";
}

INSTANTIATE_TEST_SUITE_P(Access, TestSoundCardCaptureTest,
                         ::testing::Values(SND_PCM_ACCESS_RW_INTERLEAVED,
                                           SND_PCM_ACCESS_MMAP_INTERLEAVED),
                         AccessName);

}  // namespace
