#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine_test_peer.h"
#include "enginesignals.h"

using tempoprobe::bpm_detection;
using tempoprobe::engine_test_peer;
using peer = tempoprobe::engine_test_peer;

namespace {

constexpr double kFrameMs = 512 / 44.1;
const std::array<float, 16> kSilence{};

// A detector as the framing object builds it.
struct Detector : ::testing::Test {
    bpm_detection det{0.9f, 44100.0};

    void frame(double t, float band0_power = 0) {
        std::array<float, 16> power{};
        power[0] = band0_power;
        det.process_frame(power.data(), kSilence.data(), t);
    }
};

}  // namespace

TEST_F(Detector, DecisionExampleBandsAgreeingOn120) {
    peer::set_estimate(peer::band(det, 0), 120.0f, 30, 0);
    peer::set_estimate(peer::band(det, 1), 120.1f, 20, 0);
    peer::set_estimate(peer::band(det, 3), 125.0f, 40, 0);
    det.decide(1000);

    EXPECT_EQ(peer::band_score(det, 0), 40);
    EXPECT_FLOAT_EQ(peer::band_tempo(det, 0), 120.0f);
    EXPECT_EQ(peer::band_score(det, 1), 35);
    EXPECT_FLOAT_EQ(peer::band_tempo(det, 1), 120.04f);
    EXPECT_EQ(peer::band_score(det, 3), 40);
    EXPECT_FLOAT_EQ(peer::band_tempo(det, 3), 125.0f);
    EXPECT_EQ(peer::band_score(det, 2), 0);

    EXPECT_EQ(peer::bpm(det), 120.0f);
    EXPECT_EQ(peer::confidence(det), 40.0f);
}

TEST_F(Detector, ConfidenceDecaysPerDecision) {
    struct Case {
        float before, after;
    };
    const Case cases[] = {
        {150.0f, 149.55f}, {100.5f, 100.05f}, {100.0f, 99.68f}, {36.0f, 35.68f},
        {35.0f, 34.88f},   {0.13f, 0.01f},    {0.1f, 0.1f},     {0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        peer::set_confidence(det, c.before);
        det.decide(1000);
        EXPECT_NEAR(peer::confidence(det), c.after, 1e-5);
    }
}

TEST_F(Detector, ConfidenceIsCappedAt199) {
    peer::set_estimate(peer::band(det, 0), 120.0f, 250, 0);
    det.decide(1000);
    EXPECT_EQ(peer::confidence(det), 199.0f);
    EXPECT_EQ(peer::bpm(det), 120.0f);
}

TEST_F(Detector, ConfidenceReadsAtMost99) {
    peer::set_confidence(det, 150);
    EXPECT_EQ(det.get_parameter(BPM_PARAM_CONFIDENCE), 99.0);
    peer::set_confidence(det, 98.5f);
    EXPECT_EQ(det.get_parameter(BPM_PARAM_CONFIDENCE), 98.5);
}

TEST_F(Detector, TempoLimitsApplyToAllBands) {
    det.set_parameter(BPM_PARAM_MIN_BPM, 100);
    det.set_parameter(BPM_PARAM_MAX_BPM, 150.5);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(det.band(i).get_min_bpm(), 100.0f);
        EXPECT_EQ(det.band(i).get_max_bpm(), 150.5f);
    }
    EXPECT_EQ(det.get_parameter(BPM_PARAM_MIN_BPM), 0.0);
    EXPECT_EQ(det.get_parameter(BPM_PARAM_MAX_BPM), 0.0);
}

TEST_F(Detector, OneOnsetPerExcursionAtItsPeak) {
    // Before the first 100 ms update the threshold is the initial 0.9.
    const float heights[] = {5, 7, 7, 3, 0.1f, 0.1f};
    for (int k = 0; k < 6; ++k) frame((k + 1) * kFrameMs, heights[k]);
    const auto& band = det.band(0);
    EXPECT_EQ(band.get_newest_onset(), 3 * kFrameMs);  // equal heights keep the later frame
    EXPECT_EQ(band.get_strength(), 7.0f);
    EXPECT_EQ(peer::onset_times(peer::band(det, 0))[104], 0.0);  // and only one onset
}

TEST_F(Detector, ThresholdUpdateAndFirstDecisionTimes) {
    for (int k = 1; k <= 8; ++k) frame(k * kFrameMs, 0.5f);
    EXPECT_EQ(peer::threshold(det.band(0)), 0.9f);
    frame(9 * kFrameMs, 0.5f);  // about 104.5 ms
    EXPECT_NE(peer::threshold(det.band(0)), 0.9f);

    for (int k = 10; k <= 43; ++k) frame(k * kFrameMs);
    EXPECT_EQ(peer::last_decision_time(det), 0.0);
    frame(44 * kFrameMs);  // about 510.8 ms
    EXPECT_EQ(peer::last_decision_time(det), 44 * kFrameMs);
}

TEST_F(Detector, NonIncreasingFrameTimeResets) {
    peer::set_estimate(peer::band(det, 0), 120.0f, 60, 0);
    frame(600);
    ASSERT_EQ(peer::bpm(det), 120.0f);
    frame(600);
    EXPECT_EQ(peer::bpm(det), 0.0f);
    EXPECT_EQ(peer::confidence(det), 0.0f);
    EXPECT_EQ(peer::last_frame_time(det), 600.0);
}

TEST_F(Detector, BeatCounterCyclesAheadOfEachBeat) {
    peer::set_bpm(det, 120);
    peer::set_confidence(det, 150);  // keeps the fall-backs and the bands from taking over
    std::vector<int> beats;
    std::vector<double> times;
    int last = 0;
    for (int k = 1; k * kFrameMs < 2500; ++k) {
        frame(k * kFrameMs);
        const int beat = peer::beat(det);
        if (beat != last) {
            beats.push_back(beat);
            times.push_back(k * kFrameMs);
            last = beat;
        }
    }
    EXPECT_EQ(beats, (std::vector<int>{1, 2, 3, 4, 1, 2}));
    // Anchored at 0 with a 500 ms period: advances at the first frame past 340, 840, ...
    for (size_t i = 1; i < times.size(); ++i) {
        const double due = 340 + 500.0 * (i - 1);
        EXPECT_GT(times[i], due);
        EXPECT_LE(times[i], due + kFrameMs);
    }
    EXPECT_EQ(det.get_parameter(BPM_PARAM_BEAT_TIME), times.back());
}

TEST_F(Detector, WavelistFallbackTakesSmallestPositiveScore) {
    det.set_parameter(BPM_PARAM_USE_COMB, 0);
    det.set_parameter(BPM_PARAM_USE_WAVELIST, 1);
    frame(600);
    EXPECT_EQ(peer::bpm(det), 0.0f);  // every score still -1

    peer::set_result(peer::wavelist(det, 2), 150.0f, 9);
    peer::set_result(peer::wavelist(det, 5), 130.0f, 3);
    peer::set_result(peer::wavelist(det, 7), 140.0f, 3);
    peer::set_result(peer::wavelist(det, 9), 170.0f, 0);
    frame(1200);
    EXPECT_EQ(peer::bpm(det), 130.0f);
    EXPECT_EQ(peer::confidence(det), 12.0f);
}

TEST_F(Detector, CombFallbackAfterTwelveSeconds) {
    // Clicks at 120 BPM reach the comb, but the frames carry no onset power: only the comb
    // can speak, and not before its ring is full.
    testsupport::accented_clicks clicks(120);
    for (long n = 1; n <= 20 * 44100L; ++n) {
        det.add_sample(clicks.next());
        if (n % 512 != 0) continue;
        frame(n / 44.1);
        if (n < 12 * 44100L) {
            ASSERT_EQ(peer::confidence(det), 0.0f) << n;
        }
    }
    EXPECT_EQ(peer::confidence(det), 16.0f);
    EXPECT_NEAR(peer::bpm(det), 120.0f, 0.15f);
}

TEST_F(Detector, ResetKeepsSwitchesAndLimits) {
    det.set_parameter(BPM_PARAM_USE_COMB, 0.5);
    det.set_parameter(BPM_PARAM_USE_WAVELIST, 0.51);
    det.set_parameter(BPM_PARAM_MIN_BPM, 90);
    peer::set_bpm(det, 120);
    det.set_parameter(BPM_PARAM_RESET, 0);
    EXPECT_EQ(det.get_parameter(BPM_PARAM_BPM), 0.0);
    EXPECT_EQ(det.get_parameter(BPM_PARAM_USE_COMB), 0.0);
    EXPECT_EQ(det.get_parameter(BPM_PARAM_USE_WAVELIST), 1.0);
    EXPECT_EQ(det.band(0).get_min_bpm(), 90.0f);
}

// The window's tick reads tempo, confidence and tempo again, one value per call, while the
// feeding thread publishes decisions; when the two tempos agree, it takes the confidence as
// the one of that tempo's decision. That holds only if a decision's tempo and confidence become
// visible at one instant: published one after the other, a read between the two stores pairs
// the new tempo with the old confidence. Here the feeding thread publishes decisions as fast as
// it can, each tempo new (so no tempo comes back to fool the check) and naming its confidence.
TEST_F(Detector, TempoAndConfidenceBecomeVisibleTogether) {
    auto confidence_of = [](float tempo) { return std::fmod(tempo, 97.0f); };
    // Read triples that saw a new decision since the one before: the two threads ran at once.
    constexpr long kMoving = 500'000;
    constexpr float kLastTempo = 16'777'215;  // every tempo up to it is a distinct float
    std::atomic<long> moving{0};
    std::atomic<bool> fed{false};
    long agreeing = 0;
    long torn = 0;
    double first_torn[2] = {};

    std::thread reader([&] {
        double last = 0;
        do {
            const double t1 = det.get_parameter(BPM_PARAM_BPM);
            const double c = det.get_parameter(BPM_PARAM_CONFIDENCE);
            const double t2 = det.get_parameter(BPM_PARAM_BPM);
            if (t1 == t2) {
                ++agreeing;
                if (c != confidence_of(float(t1)) && torn++ == 0) {
                    first_torn[0] = t1;
                    first_torn[1] = c;
                }
            }
            if (t1 != last) moving.fetch_add(1, std::memory_order_relaxed);
            last = t2;
        } while (!fed.load(std::memory_order_acquire));
    });
    // The decisions go on until the reader has seen enough of them land, or run out, however
    // the two threads are scheduled on a busy machine.
    for (float tempo = 1; tempo <= kLastTempo; ++tempo) {
        peer::publish_decision(det, tempo, confidence_of(tempo));
        if (moving.load(std::memory_order_relaxed) >= kMoving) break;
    }
    fed.store(true, std::memory_order_release);
    reader.join();

    EXPECT_GT(agreeing, 0);
    EXPECT_EQ(torn, 0) << "of " << agreeing << " agreeing triples; the first: tempo "
                       << first_torn[0] << " with confidence " << first_torn[1];
}
