#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "bpm_detection.h"
#include "tempoprobe.h"  // the parameter ids

namespace tempoprobe {

struct engine_test_peer;

// The framing object an engine instance handle points to. It takes the sample stream one
// sample at a time into staggered windowed frames; each full frame is transformed, reduced to
// a power spectrum and sixteen band levels and handed to the detector's frame step.
//
// Threads: one feeding thread at a time per instance (the caller serialises add_sample,
// set_parameter and destruction). The band-level maxima are shared by every instance in this
// library, so instances of one library must not be fed concurrently.
class fft {
public:
    static constexpr int kMaxFrames = 16;
    static constexpr int kBands = 16;
    static constexpr int kSpectrumSize = 1024;
    static constexpr int kSupportedLength = 1024;  // the transform length

    // Builds the detector and two Hamming frames of 1024 samples; throws std::bad_alloc.
    explicit fft(double sample_rate);
    virtual ~fft();
    fft(const fft&) = delete;
    fft& operator=(const fft&) = delete;

    // Restarts all frames (zeroed, staggered by length / count) with a rebuilt window.
    // Settings outside the supported range (length 1024, 1 to 16 frames, window 0 Nuttall or
    // 1 Hamming) are ignored. Allocates; throws std::bad_alloc and then keeps the old frames.
    void setup_frames(int32_t length, int32_t window_type, int32_t count);

    // Per-sample step: one sample at 16-bit scale. Returns 1 when the sample completed a
    // frame (its spectrum was analysed), else 0. Allocates nothing.
    int32_t add_sample(float x) {
        if (++sample_counter >= kCounterWrap) sample_counter = 0;
        detector->add_sample(x);
        history[history_pos] = x;
        history_pos = (history_pos + 1) % kSupportedLength;
        if (taken < kSupportedLength) ++taken;
        if (--until_next_frame > 0) return 0;
        complete_frame();
        return 1;
    }

    // Framing setting for the BPM_FFT_* ids of tempoprobe.h, 0 for other ids.
    double get_parameter(int32_t id) const;
    // Changes one framing setting (value truncated toward zero); may throw std::bad_alloc.
    void set_parameter(int32_t id, double value);

    bpm_detection* get_detector() const { return detector.get(); }

    // Sixteen band levels (0 to 1) of a power spectrum against the library-wide running
    // maxima, which it updates.
    static void compute_band_levels(const float* power, float* levels);

    int32_t get_sample_counter() const { return sample_counter; }
    const float* get_window() const { return window.get(); }
    // Next write position of frame k (0 to frame length - 1).
    int32_t get_frame_pos(int k) const { return (frame_offset[k] + history_pos) % frame_length; }
    const float* get_spectrum() const { return spectrum.data(); }
    const float* get_band_levels() const { return band_levels.data(); }

private:
    friend struct engine_test_peer;

    static constexpr int32_t kCounterWrap = 2147483646;

    void complete_frame();
    void schedule_next_frame();

    // The staggered frames all see the same samples, so instead of windowing every sample
    // into every frame, the raw samples are kept once and a frame is windowed when it
    // completes: frame k holds the last frame_length samples, its first positions still zero
    // until it has been filled once since the frames were set up.
    std::unique_ptr<float[]> window;
    std::unique_ptr<float[]> history;  // raw samples, ring of frame_length
    std::unique_ptr<double[]> frame;   // the completed frame, transformed in place
    int32_t history_pos = 0;           // ring position; also samples since setup modulo length
    int32_t taken = 0;                 // samples since setup, up to frame_length
    std::array<int32_t, kMaxFrames> frame_offset{};  // starting write position of each frame
    int32_t until_next_frame = 0;                    // samples until the next frame completes
    int32_t frame_count = 0;
    int32_t frame_length = 0;
    int32_t window_type = 0;
    int32_t sample_counter = 0;
    std::unique_ptr<bpm_detection> detector;
    std::array<float, kSpectrumSize> spectrum{};
    std::array<float, kBands> band_levels{};

    // Running maxima of the band levels, one set per library that contains this code.
    static double band_max[kBands];
};

}  // namespace tempoprobe
