// The interface header before the engine's own headers: the parameter ids are defined once, in
// tempoprobe.h, so this order compiles (a second definition under the same names would not)
// and the engine answers to the numbers that callers pass.
// clang-format off
#include "tempoprobe.h"
#include "fft.h"
#include "bpm_detection.h"
// clang-format on

#include <gtest/gtest.h>

// Callers that cannot see the header pass the bare numbers; they never change.
static_assert(BPM_PARAM_BPM == 0 && BPM_PARAM_CONFIDENCE == 1 && BPM_PARAM_BEAT == 2 &&
              BPM_PARAM_BEAT_TIME == 3 && BPM_PARAM_RESET == 4 && BPM_PARAM_USE_COMB == 5 &&
              BPM_PARAM_USE_WAVELIST == 6 && BPM_PARAM_MIN_BPM == 7 && BPM_PARAM_MAX_BPM == 8);
static_assert(BPM_FFT_LENGTH == 0 && BPM_FFT_FRAMES == 1 && BPM_FFT_WINDOW == 2);

TEST(ParameterIds, EngineClassesAnswerToTheInterfaceIds) {
    tempoprobe::fft frames(44100.0);
    EXPECT_EQ(frames.get_parameter(BPM_FFT_LENGTH), 1024);
    EXPECT_EQ(frames.get_parameter(BPM_FFT_FRAMES), 2);
    EXPECT_EQ(frames.get_parameter(BPM_FFT_WINDOW), 1);
    tempoprobe::bpm_detection* detector = frames.get_detector();
    EXPECT_EQ(detector->get_parameter(BPM_PARAM_USE_COMB), 1.0);
    EXPECT_EQ(detector->get_parameter(BPM_PARAM_USE_WAVELIST), 0.0);
}
