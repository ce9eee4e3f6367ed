#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine_test_peer.h"
#include "enginesignals.h"
#include "real_fft.h"

using tempoprobe::engine_test_peer;
using tempoprobe::fft;

namespace {

// Band maxima are library-wide; each test here starts from a freshly loaded library's state.
struct Framing : ::testing::Test {
    void SetUp() override { std::fill_n(engine_test_peer::band_max(), 16, 0.0); }
    fft frames{44100.0};
};

}  // namespace

TEST_F(Framing, InitialSettings) {
    EXPECT_EQ(frames.get_parameter(BPM_FFT_LENGTH), 1024);
    EXPECT_EQ(frames.get_parameter(BPM_FFT_FRAMES), 2);
    EXPECT_EQ(frames.get_parameter(BPM_FFT_WINDOW), 1);
    EXPECT_EQ(frames.get_parameter(3), 0);
    EXPECT_EQ(frames.get_frame_pos(0), 0);
    EXPECT_EQ(frames.get_frame_pos(1), 512);
}

TEST_F(Framing, FramesCompleteEvery512SamplesFromSample512) {
    std::vector<int> completed;
    for (int n = 1; n <= 3000; ++n)
        if (frames.add_sample(1000.0f * std::sin(n * 0.1f))) completed.push_back(n);
    EXPECT_EQ(completed, (std::vector<int>{512, 1024, 1536, 2048, 2560}));
    EXPECT_EQ(frames.get_sample_counter(), 3000);
    // The detector saw the time of the last frame: 2560 samples at 44.1 per millisecond.
    EXPECT_DOUBLE_EQ(engine_test_peer::last_frame_time(*frames.get_detector()), 2560 / 44.1);
}

TEST_F(Framing, FirstFrameTime) {
    for (int n = 1; n <= 512; ++n) frames.add_sample(0.0f);
    EXPECT_DOUBLE_EQ(engine_test_peer::last_frame_time(*frames.get_detector()), 512 / 44.1);
}

TEST_F(Framing, HammingWindowEndpointsAndSymmetry) {
    const float* w = frames.get_window();
    EXPECT_FLOAT_EQ(w[0], 0.07672f / 32767);
    EXPECT_FLOAT_EQ(w[1023], 0.07672f / 32767);
    EXPECT_FLOAT_EQ(w[511], w[512]);
    for (int i = 0; i < 512; ++i) ASSERT_FLOAT_EQ(w[i], w[1023 - i]) << i;
}

TEST_F(Framing, NuttallWindowStartsAtZeroAndPeaksInTheMiddle) {
    frames.set_parameter(BPM_FFT_WINDOW, 0);
    EXPECT_EQ(frames.get_parameter(BPM_FFT_WINDOW), 0);
    const float* w = frames.get_window();
    EXPECT_NEAR(w[0], 0.0f, 1e-12);
    EXPECT_FLOAT_EQ(w[512], 1.0f / 32767);
}

TEST_F(Framing, SettingChangesRestartTheFrames) {
    for (int n = 0; n < 100; ++n) frames.add_sample(1.0f);
    frames.set_parameter(BPM_FFT_FRAMES, 4.9);  // truncated to 4
    EXPECT_EQ(frames.get_parameter(BPM_FFT_FRAMES), 4);
    const int offsets[] = {0, 256, 512, 768};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(frames.get_frame_pos(k), offsets[k]);
    EXPECT_EQ(frames.get_sample_counter(), 100);  // the stream time goes on
}

TEST_F(Framing, UnsupportedSettingsAreIgnored) {
    const std::pair<int, double> requests[] = {
        {BPM_FFT_LENGTH, 512}, {BPM_FFT_FRAMES, 0},    {BPM_FFT_FRAMES, 17},  {BPM_FFT_WINDOW, 2},
        {BPM_FFT_WINDOW, -1},  {BPM_FFT_FRAMES, 1e30}, {BPM_FFT_FRAMES, NAN}, {7, 3},
    };
    for (auto [id, value] : requests) {
        SCOPED_TRACE(value);
        frames.set_parameter(id, value);
        EXPECT_EQ(frames.get_parameter(BPM_FFT_LENGTH), 1024);
        EXPECT_EQ(frames.get_parameter(BPM_FFT_FRAMES), 2);
        EXPECT_EQ(frames.get_parameter(BPM_FFT_WINDOW), 1);
    }
}

TEST_F(Framing, OneFramePerSampleWithFourFrames) {
    frames.set_parameter(BPM_FFT_FRAMES, 4);
    int completed = 0;
    for (int n = 1; n <= 1024; ++n) completed += frames.add_sample(0.0f);
    EXPECT_EQ(completed, 4);  // at samples 256, 512, 768 and 1024
}

// Each completed frame is the window times the frame's last 1024 samples, with the positions
// before its start offset still zero the first time round after a restart.
TEST_F(Framing, CompletedFramesHoldTheWindowedSamples) {
    testsupport::noise_source noise;
    std::vector<float> x;

    // Power spectrum of a frame whose positions from `first` on hold the samples ending
    // with the newest one.
    auto expected_power = [&](int first) {
        std::vector<double> a(1024, 0.0);
        const float* w = frames.get_window();  // rebuilt by every restart
        const size_t n = x.size();
        for (int i = first; i < 1024; ++i) a[i] = double(x[n - 1024 + i]) * w[i];
        tempoprobe::real_fft_forward(a.data());
        std::vector<float> p(512);
        for (int j = 0; j < 512; ++j)
            p[j] = float(a[2 * j] * a[2 * j] + a[2 * j + 1] * a[2 * j + 1]);
        return p;
    };
    auto feed_until_frame = [&] {
        for (;;) {
            x.push_back(20000 * noise.next());
            if (frames.add_sample(x.back())) return;
        }
    };
    auto spectrum = [&] {
        return std::vector<float>(frames.get_spectrum(), frames.get_spectrum() + 512);
    };

    x.assign(1024, 0.0f);  // stands for the time before the first sample
    feed_until_frame();    // sample 512: frame 1, first half empty
    EXPECT_EQ(x.size(), 1024u + 512);
    EXPECT_EQ(spectrum(), expected_power(512));
    feed_until_frame();  // sample 1024: frame 0
    EXPECT_EQ(spectrum(), expected_power(0));
    feed_until_frame();  // sample 1536: frame 1 again, now full
    EXPECT_EQ(spectrum(), expected_power(0));

    // Restart with four frames after 100 more samples: frame 3 (offset 768) is first, 256
    // samples later, holding only those.
    for (int n = 0; n < 100; ++n) {
        x.push_back(20000 * noise.next());
        ASSERT_EQ(frames.add_sample(x.back()), 0);
    }
    frames.set_parameter(BPM_FFT_FRAMES, 4);
    const size_t restart = x.size();
    feed_until_frame();
    EXPECT_EQ(x.size() - restart, 256u);
    EXPECT_EQ(spectrum(), expected_power(768));
    feed_until_frame();  // frame 2 (offset 512)
    EXPECT_EQ(x.size() - restart, 512u);
    EXPECT_EQ(spectrum(), expected_power(512));
}

TEST_F(Framing, SampleCounterWrapRestartsTheDetector) {
    testsupport::accented_clicks clicks(120);
    for (int n = 0; n < 44100 * 3; ++n) frames.add_sample(clicks.next());
    auto& det = *frames.get_detector();
    ASSERT_GT(engine_test_peer::last_frame_time(det), 2900.0);

    // Just before the counter's limit: the next frame times are the largest there are.
    engine_test_peer::set_sample_counter(frames, 2147483646 - 600);
    for (int n = 0; n < 600; ++n) frames.add_sample(clicks.next());
    EXPECT_EQ(frames.get_sample_counter(), 0);
    EXPECT_GT(engine_test_peer::last_frame_time(det), 2147483000 / 44.1);

    // The first frame after the wrap has a smaller time and starts the detector afresh.
    for (int n = 0; n < 512; ++n) frames.add_sample(clicks.next());
    EXPECT_LT(engine_test_peer::last_frame_time(det), 512 / 44.1 + 1e-9);
    EXPECT_LT(engine_test_peer::samples_seen(engine_test_peer::comb(det)), 512);
}

TEST_F(Framing, SpectrumOfABinCentredSine) {
    // Frame 1 completes first with its first half still zero; frame 0 at sample 1024 holds the
    // whole tone. Bin 20 (about 861 Hz) carries the tone.
    for (int n = 0; n < 1024; ++n)
        frames.add_sample(float(10000 * std::cos(2 * M_PI * 20 * n / 1024)));
    const float* p = frames.get_spectrum();
    const int peak = int(std::max_element(p, p + 512) - p);
    EXPECT_EQ(peak, 20);
    EXPECT_GT(p[20], 1000 * p[100]);
}

TEST_F(Framing, BandLevelsAgainstRunningMaxima) {
    std::array<float, 1024> power{};
    std::array<float, 16> levels{};
    double* band_max = engine_test_peer::band_max();

    // First non-silent frame: level 1 in every band with energy, 0 elsewhere.
    power[0] = 4;   // band 0
    power[8] = 9;   // band 3 (bins 7 to 10)
    power[9] = 16;  // band 3
    fft::compute_band_levels(power.data(), levels.data());
    for (int b = 0; b < 16; ++b) EXPECT_EQ(levels[b], (b == 0 || b == 3) ? 1.0f : 0.0f) << b;
    EXPECT_DOUBLE_EQ(band_max[0], 2.0);
    EXPECT_DOUBLE_EQ(band_max[3], 5.0);

    // A weaker frame reads against the decayed maximum.
    power[8] = power[9] = 0;
    power[7] = 6.25;  // sqrt = 2.5
    fft::compute_band_levels(power.data(), levels.data());
    EXPECT_FLOAT_EQ(levels[3], float(2.5 / (5.0 * 0.9995)));

    // Silence only decays the maxima.
    power.fill(0);
    fft::compute_band_levels(power.data(), levels.data());
    EXPECT_EQ(levels[0], 0.0f);
    EXPECT_DOUBLE_EQ(band_max[0], 2.0 * 0.9995);  // the weaker frame had renewed it

    // A maximum above 65000 drops to 64000 before the new sum is compared with it.
    band_max[5] = 70000;
    power[16] = 63000.0f * 63000.0f;  // band 5 starts at bin 16
    fft::compute_band_levels(power.data(), levels.data());
    EXPECT_DOUBLE_EQ(band_max[5], 64000);
    EXPECT_FLOAT_EQ(levels[5], 63000.0f / 64000.0f);
}
