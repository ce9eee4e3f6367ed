// The test sound card's output through ALSA itself: it plays what it was given at its rate by
// the clock and records it, reports an application that comes too late (and what went out
// instead), and a stalled card never moves. The clock checks are one-sided: a loaded machine
// can only make the test later, never the card faster.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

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

    void SleepFrames(snd_pcm_uframes_t frames) {
        std::this_thread::sleep_for(std::chrono::microseconds(frames * 1000000 / kRate));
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

}  // namespace
