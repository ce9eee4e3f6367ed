#include "fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "real_fft.h"

namespace tempoprobe {

namespace {

constexpr int kBandWidth[fft::kBands] = {2, 2, 3, 4, 5, 7, 9, 11, 14, 17, 21, 30, 35, 40, 50, 60};

// Stream time is counted at 44100 samples per second whatever the detector's rate.
constexpr double kSamplesPerMs = 44.1;
constexpr double kSampleScale = 32767;

}  // namespace

double fft::band_max[fft::kBands] = {};

fft::fft(double sample_rate) : detector(std::make_unique<bpm_detection>(0.9f, sample_rate)) {
    setup_frames(kSupportedLength, 1, 2);
}

fft::~fft() = default;

void fft::setup_frames(int32_t length, int32_t type, int32_t count) {
    if (length != kSupportedLength || count < 1 || count > kMaxFrames || (type != 0 && type != 1))
        return;

    // Build the new frames fully before dropping the old ones.
    std::unique_ptr<double[]> new_frame(new double[length]());
    std::unique_ptr<float[]> new_history(new float[length]());
    std::unique_ptr<float[]> new_window(new float[length]);
    const double pi = std::numbers::pi;
    for (int32_t i = 0; i < length; ++i) {
        double w;
        if (type == 0)
            w = (0.355768 - 0.487396 * std::cos(2 * pi * i / length) +
                 0.144232 * std::cos(4 * pi * i / length) -
                 0.012604 * std::cos(6 * pi * i / length)) /
                kSampleScale;
        else
            w = (0.53836 - 0.46164 * std::cos(2 * pi * i / (length - 1))) / kSampleScale;
        new_window[i] = static_cast<float>(w);
    }

    frame = std::move(new_frame);
    history = std::move(new_history);
    window = std::move(new_window);
    frame_offset.fill(0);
    for (int32_t k = 0; k < count; ++k) frame_offset[k] = k * length / count;
    frame_length = length;
    frame_count = count;
    window_type = type;
    history_pos = 0;
    taken = 0;
    schedule_next_frame();
}

void fft::schedule_next_frame() {
    // Frame k completes whenever its write position wraps to 0; distinct offsets never let two
    // frames complete on the same sample.
    until_next_frame = frame_length;
    for (int32_t k = 0; k < frame_count; ++k) {
        const int32_t pos = (frame_offset[k] + history_pos) % frame_length;
        until_next_frame = std::min(until_next_frame, frame_length - pos);
    }
}

void fft::complete_frame() {
    // Position i of the frame holds the sample taken frame_length - 1 - i samples ago, or 0
    // when that was before the frames were set up.
    double* a = frame.get();
    const float* w = window.get();
    const float* h = history.get();
    const int32_t n = frame_length;
    const int32_t empty = n - taken;
    // The oldest sample sits at history_pos; the ring wraps at position n - history_pos.
    const int32_t wrap = n - history_pos;
    for (int32_t i = 0; i < empty; ++i) a[i] = 0;
    for (int32_t i = empty; i < wrap; ++i) a[i] = double(h[history_pos + i]) * w[i];
    for (int32_t i = std::max(empty, wrap); i < n; ++i) a[i] = double(h[i - wrap]) * w[i];
    schedule_next_frame();

    real_fft_forward(a);
    const int32_t half = frame_length / 2;
    for (int32_t j = 0; j < half; ++j)
        spectrum[j] = static_cast<float>(a[2 * j] * a[2 * j] + a[2 * j + 1] * a[2 * j + 1]);
    compute_band_levels(spectrum.data(), band_levels.data());
    const double t = sample_counter / kSamplesPerMs;
    detector->process_frame(spectrum.data(), band_levels.data(), t);
}

void fft::compute_band_levels(const float* power, float* levels) {
    int first = 0;
    for (int b = 0; b < kBands; ++b) {
        double& peak = band_max[b];
        if (peak > 65000)
            peak = 64000;
        else
            peak *= 0.9995;

        double s = 0;
        for (int j = first; j < first + kBandWidth[b]; ++j) s += power[j];
        first += kBandWidth[b];

        if (s <= 0) {
            levels[b] = 0;
            continue;
        }
        const double v = std::sqrt(s);
        if (v > peak) peak = v;
        levels[b] = peak > 0 ? static_cast<float>(v / peak) : 0.0f;
    }
}

double fft::get_parameter(int32_t id) const {
    switch (id) {
        case BPM_FFT_LENGTH:
            return frame_length;
        case BPM_FFT_FRAMES:
            return frame_count;
        case BPM_FFT_WINDOW:
            return window_type;
        default:
            return 0;
    }
}

void fft::set_parameter(int32_t id, double value) {
    // Values that do not fit a 32-bit integer are out of range for every setting anyway.
    if (!(value > -2147483648.0 && value < 2147483648.0)) return;
    const auto n = static_cast<int32_t>(value);
    switch (id) {
        case BPM_FFT_LENGTH:
            setup_frames(n, window_type, frame_count);
            break;
        case BPM_FFT_FRAMES:
            setup_frames(frame_length, window_type, n);
            break;
        case BPM_FFT_WINDOW:
            setup_frames(frame_length, n, frame_count);
            break;
        default:
            break;
    }
}

}  // namespace tempoprobe
