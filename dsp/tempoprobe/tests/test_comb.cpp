/*
 * Tests bpm_comb at 44100 Hz over 80 to 160 BPM in 0.1 BPM steps. Samples enter through
 * add_sample, and nothing is compared until the ring is full. After that, best_tempo takes the
 * candidate with the smallest difference, and get_quality compares that difference with a
 * runner-up. Neighbours of the winner and its double tempo never count as runner-up. confidence()
 * scales with how long the comb has listened. Some tests feed click audio from enginesignals.h;
 * the others write the per-candidate differences directly through engine_test_peer to pin down the
 * selection rules.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine_test_peer.h"
#include "enginesignals.h"

using tempoprobe::bpm_comb;
using tempoprobe::engine_test_peer;

namespace {

constexpr double kRate = 44100;

bpm_comb make_comb() {
    // The arguments are rate, lowest BPM, highest BPM and step: (160 − 80) / 0.1 gives 800
    // candidates.
    return bpm_comb(kRate, 80, 160, 0.1);
}

int index_of(double bpm) {
    // Maps a tempo to its candidate index, so 120.0 gives 400 and 159.9 gives 799. Rounding keeps
    // a product such as 399.99… from truncating to the wrong index.
    return static_cast<int>(std::lround((bpm - 80) * 10));
}

}  // namespace

TEST(BpmComb, Dimensions) {
    bpm_comb comb = make_comb();
    EXPECT_EQ(comb.get_candidate_count(), 800);
    EXPECT_EQ(engine_test_peer::samples_per_slot(comb), 294);
    EXPECT_EQ(engine_test_peer::ring_length(comb), 1801);
}

TEST(BpmComb, ListensTwelveSecondsBeforeComparing) {
    bpm_comb comb = make_comb();
    // 1801 slots of 294 samples are 529494 samples, about 12.0 s at 44100 Hz.
    const long warm_up = 1801L * 294;
    testsupport::accented_clicks clicks(120);
    long n = 0;
    // Stops one sample short, so the ring is not yet full and no difference has been accumulated.
    for (; n < warm_up - 1; ++n) comb.add_sample(clicks.next());
    EXPECT_FALSE(comb.is_ring_full());
    EXPECT_EQ(comb.confidence(), 0.0f);
    EXPECT_EQ(engine_test_peer::diff(comb)[0], 0.0);

    comb.add_sample(clicks.next());
    ++n;
    EXPECT_TRUE(comb.is_ring_full());

    // A few more seconds of clicks: the comb now compares and finds the tempo.
    for (; n < warm_up + 3 * 44100; ++n) comb.add_sample(clicks.next());
    EXPECT_GT(comb.confidence(), 0.0f);
    // The tolerance is just over one 0.1 BPM step.
    EXPECT_NEAR(comb.best_tempo(), 120.0f, 0.15f);
}

TEST(BpmComb, SilenceKeepsQualityAndPicksFirstCandidate) {
    bpm_comb comb = make_comb();
    // 1802 slots fill the ring and feed one slot beyond it.
    for (long n = 0; n < 1802L * 294; ++n) comb.add_sample(0.0f);
    ASSERT_TRUE(comb.is_ring_full());
    // With silence every difference is equal, so the first candidate, 80 BPM, wins and quality
    // stays 0.
    EXPECT_EQ(comb.best_tempo(), 80.0f);
    EXPECT_EQ(comb.get_quality(), 0.0);
    EXPECT_EQ(comb.confidence(), 0.0f);
}

TEST(BpmComb, RunnerUpExcludesNeighboursWithinFourSteps) {
    // Best candidate 120.0 with difference 1, one other candidate with 2, the rest 10:
    // quality is 0.5 when that candidate counts as runner-up, 0.9 when it is excluded.
    for (int offset = -5; offset <= 5; ++offset) {
        // Offset 0 would overwrite the winner itself.
        if (offset == 0) continue;
        SCOPED_TRACE(offset);
        bpm_comb comb = make_comb();
        double* diff = engine_test_peer::diff(comb);
        std::fill_n(diff, 800, 10.0);
        diff[index_of(120.0)] = 1;
        diff[index_of(120.0) + offset] = 2;
        EXPECT_EQ(comb.best_tempo(), 120.0f);
        // The expected values fit 1 − best / runner-up: 1 − 1/2 = 0.5 and 1 − 1/10 = 0.9.
        EXPECT_DOUBLE_EQ(comb.get_quality(), std::abs(offset) >= 4 ? 0.5 : 0.9);
    }
}

TEST(BpmComb, RunnerUpExcludesDoubleTempo) {
    bpm_comb comb = make_comb();
    double* diff = engine_test_peer::diff(comb);
    std::fill_n(diff, 800, 10.0);
    diff[index_of(80.0)] = 1;
    diff[index_of(159.9)] = 2;  // half of it is 79.95, next to the winner
    EXPECT_EQ(comb.best_tempo(), 80.0f);
    // 0.9 shows the 159.9 candidate was skipped and a 10 became the runner-up.
    EXPECT_DOUBLE_EQ(comb.get_quality(), 0.9);
}

TEST(BpmComb, EqualSmallestDifferencesPickTheFirst) {
    bpm_comb comb = make_comb();
    double* diff = engine_test_peer::diff(comb);
    std::fill_n(diff, 800, 10.0);
    diff[index_of(95.0)] = 1;
    diff[index_of(130.0)] = 1;
    EXPECT_EQ(comb.best_tempo(), 95.0f);
    // A tie makes the ratio 1/1, so quality is 0.
    EXPECT_DOUBLE_EQ(comb.get_quality(), 0.0);  // the other one is the runner-up
}

TEST(BpmComb, ConfidenceScaleGrowsWithListeningTime) {
    struct Case {
        int32_t samples_seen;
        float confidence;
    };
    const Case cases[] = {
        {32 * 44100 - 1, 5.0f},
        {32 * 44100, 20.0f},
        {120 * 44100 - 1, 20.0f},
        {120 * 44100, 50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples_seen);
        bpm_comb comb = make_comb();
        double* diff = engine_test_peer::diff(comb);
        std::fill_n(diff, 800, 2.0);
        diff[index_of(100.0)] = 1;
        // Marking the ring full lets confidence() be computed without feeding twelve seconds of
        // audio.
        engine_test_peer::set_ring_full(comb, true);
        engine_test_peer::set_samples_seen(comb, c.samples_seen);
        // Quality is 0.5 here (1 against 2), and the expected value steps from 5 to 20 exactly at
        // 32 s and to 50 at 120 s.
        EXPECT_FLOAT_EQ(comb.confidence(), c.confidence);
    }
}

TEST(BpmComb, ResetClearsEnvelopeButKeepsQuality) {
    bpm_comb comb = make_comb();
    double* diff = engine_test_peer::diff(comb);
    std::fill_n(diff, 800, 2.0);
    diff[0] = 1;
    // Computes the quality that reset must leave untouched.
    comb.best_tempo();
    comb.reset();
    EXPECT_FALSE(comb.is_ring_full());
    EXPECT_EQ(diff[0], 0.0);
    EXPECT_DOUBLE_EQ(comb.get_quality(), 0.5);
}

TEST(BpmComb, ListeningTimeSaturatesInsteadOfOverflowing) {
    bpm_comb comb = make_comb();
    // Ten more samples would carry a 32-bit count past its maximum. The count must stop at
    // 2147483647 instead of wrapping negative.
    engine_test_peer::set_samples_seen(comb, 2147483647 - 2);
    for (int n = 0; n < 10; ++n) comb.add_sample(1.0f);
    EXPECT_EQ(engine_test_peer::samples_seen(comb), 2147483647);
}
