/*
 * Tests bpm_beatlist, which takes onsets oldest first through add_beat as a height and a time in
 * milliseconds, and whose estimate() gives a tempo, or 0 when no chain of onsets fits the tempo
 * limits. The checks cover a new band, regular trains with a gap or a stray onset that must all
 * read 120 BPM, and an estimate that stays cached until the next onset. They also cover chains
 * outside the limits, smoothing of onset strength, and what reset keeps. engine_test_peer reads
 * private state such as the dirty flag and the threshold.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine_test_peer.h"

using tempoprobe::bpm_beatlist;
using tempoprobe::engine_test_peer;

namespace {

// Feeds onsets oldest first.
void feed(bpm_beatlist& band, const std::vector<double>& times) {
    // Every onset gets height 1, so only the times shape the estimate.
    for (double t : times) band.add_beat(1.0f, t);
}

// `count` onsets every `period_ms`, starting at `start_ms`.
std::vector<double> train(int count, double period_ms, double start_ms = 1000) {
    std::vector<double> times;
    // For example, train(3, 500) gives 1000, 1500 and 2000.
    for (int k = 0; k < count; ++k) times.push_back(start_ms + k * period_ms);
    return times;
}

}  // namespace

TEST(BpmBeatlist, NewBandEstimatesNothing) {
    bpm_beatlist band(0.9f);
    EXPECT_EQ(band.estimate(), 0.0f);
    EXPECT_EQ(band.get_beat_count(), 0);
    EXPECT_EQ(band.get_last_beat(), 0.0);
}

TEST(BpmBeatlist, OnsetTrains) {
    struct Case {
        const char* name;
        std::vector<double> times;
        int beat_count;
    };
    std::vector<double> missing = train(107, 500);
    missing.erase(missing.begin() + 53);  // one 1000 ms interval in the middle
    std::vector<double> extra = train(105, 500);
    extra.insert(extra.begin() + 51, extra[50] + 250);  // an off-beat onset

    // The expected counts: 106 onsets 500 ms apart span 105 beats. At 1000 ms each interval counts
    // twice, giving 210. Dropping one of 107 onsets leaves 104 single intervals and one double,
    // giving 106. The off-beat onset adds nothing to the 104 intervals of 105 onsets.
    const Case cases[] = {
        {"every 500 ms", train(106, 500), 105},
        {"every 1000 ms, each interval two beats", train(106, 1000), 210},
        {"one onset missing", missing, 106},
        {"one extra onset", extra, 104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case holds 106 onsets, so only the spacing differs between them.
        ASSERT_EQ(c.times.size(), 106u);
        bpm_beatlist band(0.9f);
        feed(band, c.times);
        // 60000 / 500 ms = 120 BPM in every case.
        EXPECT_FLOAT_EQ(band.estimate(), 120.0f);
        EXPECT_EQ(band.get_beat_count(), c.beat_count);
        EXPECT_EQ(band.get_last_beat(), c.times.back());
    }
}

TEST(BpmBeatlist, CachesEstimateUntilNextOnset) {
    bpm_beatlist band(0.9f);
    feed(band, train(106, 500));
    ASSERT_FLOAT_EQ(band.estimate(), 120.0f);
    // Reading the estimate clears the dirty flag, so a second read returns the cached value.
    EXPECT_FALSE(engine_test_peer::dirty(band));

    // New limits exclude 120 BPM but take effect only after the next onset.
    band.set_min_bpm(130);
    band.set_max_bpm(190);
    EXPECT_FLOAT_EQ(band.estimate(), 120.0f);
    // This onset at 54000 ms continues the train, marks the band dirty and forces a new estimate
    // under the 130–190 limits.
    band.add_beat(1.0f, 1000 + 106 * 500);
    EXPECT_EQ(band.estimate(), 0.0f);
    EXPECT_EQ(band.get_beat_count(), 0);
    // No chain qualified: the last beat of the earlier chain stays.
    EXPECT_EQ(band.get_last_beat(), 1000 + 105 * 500);
}

TEST(BpmBeatlist, RejectsChainsOutsideLimits) {
    // 2000 ms intervals are too long even when each counts two beats.
    bpm_beatlist band(0.9f);
    feed(band, train(106, 2000));
    EXPECT_EQ(band.estimate(), 0.0f);
}

TEST(BpmBeatlist, StrengthIsSmoothedOnsetHeight) {
    bpm_beatlist band(0.9f);
    band.add_beat(10.0f, 100);
    EXPECT_FLOAT_EQ(band.get_strength(), 10.0f);
    band.add_beat(20.0f, 600);
    // The expected 11 equals 0.9 × 10 + 0.1 × 20.
    EXPECT_FLOAT_EQ(band.get_strength(), 11.0f);
}

TEST(BpmBeatlist, ResetKeepsLimitsAndThreshold) {
    bpm_beatlist band(0.9f);
    band.set_min_bpm(100);
    feed(band, train(106, 500));
    // The estimate is computed first, so the zero tempo below comes from reset and not from a band
    // that was never estimated.
    band.estimate();
    band.reset();
    EXPECT_EQ(band.get_tempo(), 0.0f);
    EXPECT_EQ(band.get_beat_count(), 0);
    EXPECT_EQ(band.get_newest_onset(), 0.0);
    EXPECT_EQ(band.get_min_bpm(), 100.0f);
    // The threshold passed to the constructor survives reset, like the minimum BPM.
    EXPECT_EQ(engine_test_peer::threshold(band), 0.9f);
}
