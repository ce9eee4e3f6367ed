#include <gtest/gtest.h>

#include "engine_test_peer.h"

using tempoprobe::bpm_wavelist;
using tempoprobe::engine_test_peer;

TEST(BpmWavelist, PassIs2501SlotsOf12Ms) {
    bpm_wavelist list(30);
    EXPECT_EQ(engine_test_peer::history_length(list), 2501);
    EXPECT_EQ(list.get_result_score(), -1);
    EXPECT_EQ(list.get_result_tempo(), 0.0f);
}

TEST(BpmWavelist, QuantisesLevelsAndFillsSkippedSlots) {
    bpm_wavelist list(30);
    list.add_frame(1000, 0.5);
    EXPECT_EQ(engine_test_peer::pos(list), 0);
    list.add_frame(1050, 1.0);  // 4 grid steps later
    const int16_t* h = engine_test_peer::history(list);
    EXPECT_EQ(h[0], 128);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(h[k], 256) << k;
    EXPECT_EQ(engine_test_peer::pos(list), 4);
    list.add_frame(1055, 0.25);  // same grid slot: nothing written
    EXPECT_EQ(engine_test_peer::pos(list), 4);
}

TEST(BpmWavelist, ConstantLevelEndsWithScoreZeroAtShortestLag) {
    bpm_wavelist list(30);
    list.add_frame(0, 0.5);
    list.add_frame(40000, 0.5);  // beyond the pass: fills it to the end at once
    EXPECT_NEAR(list.get_result_tempo(), 20000.0 / 105, 1e-4);
    EXPECT_EQ(list.get_result_score(), 0);
    EXPECT_NEAR(list.get_result_level(), 2501 * 128 / 2500.0, 1e-9);
    EXPECT_EQ(engine_test_peer::pos(list), -1);  // the next frame begins a new pass
}

TEST(BpmWavelist, FindsBarLengthOfPeriodicLevel) {
    // A level that peaks every 125 grid steps (1.5 s bars: 160 BPM), with an irregular bump
    // so that the best lag is not a perfect match and the score is positive.
    bpm_wavelist list(30);
    for (int slot = 0; slot <= 2500; ++slot) {
        double level = slot % 125 < 10 ? 1.0 : 0.0;
        if (slot == 1000) level = 0.5;
        list.add_frame(slot * 12.0, level);
    }
    EXPECT_FLOAT_EQ(list.get_result_tempo(), 160.0f);
    EXPECT_GT(list.get_result_score(), 0);
}

TEST(BpmWavelist, ClearResultsKeepsScoreAndPass) {
    bpm_wavelist list(30);
    list.add_frame(0, 0.5);
    list.add_frame(40000, 0.5);
    list.add_frame(50000, 1.0);
    list.clear_results();
    EXPECT_EQ(list.get_result_tempo(), 0.0f);
    EXPECT_EQ(list.get_result_level(), 0.0);
    EXPECT_EQ(list.get_result_score(), 0);
    EXPECT_EQ(engine_test_peer::pos(list), 0);
    EXPECT_EQ(engine_test_peer::history(list)[0], 0);
}
