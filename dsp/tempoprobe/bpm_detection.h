#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "bpm_beatlist.h"
#include "bpm_comb.h"
#include "bpm_wavelist.h"
#include "tempoprobe.h"  // the parameter ids

namespace tempoprobe {

struct engine_test_peer;

// Tempo decision and beat tracking: finds onsets in six low-bin onset bands, decides every
// 500 ms which tempo to report and with what confidence, falls back on the tempo comb or the
// envelope periodicity lists while the confidence is low, and counts beats.
//
// Threads: everything runs on the thread that feeds the instance, except get_parameter with
// ids 0 to 3, which may run on any thread at any time (those four values are published as
// atomics after every frame step). Tempo and confidence are published together, in one word,
// so that they change at one instant: a confidence read between two tempo reads that agree is
// that tempo's (the window's tick relies on it), unless the tempo changed and came back.
class bpm_detection {
public:
    static constexpr int kBands = 6;
    static constexpr int kWavelists = 16;

    bpm_detection(float initial_threshold, double sample_rate);
    virtual ~bpm_detection();
    bpm_detection(const bpm_detection&) = delete;
    bpm_detection& operator=(const bpm_detection&) = delete;

    // Time-domain feed of one raw sample, before the frames see it.
    void add_sample(float x) {
        if (use_comb) comb.add_sample(x);
    }

    // Frame step: `power` holds at least 6 bins, `levels` 16 band levels, `t_ms` the frame's
    // stream time in milliseconds.
    void process_frame(const float* power, const float* levels, double t_ms);

    // The decision of which tempo to report (run by the frame step every 500 ms).
    void decide(double t_ms);

    // Returns to the state of a new detector, keeping switches, band limits and thresholds.
    void reset();

    // BPM_PARAM_* ids of tempoprobe.h; unknown ids read 0.
    double get_parameter(int32_t id) const;
    // Returns the new switch state for ids 5 and 6, otherwise 0; unknown ids do nothing.
    int32_t set_parameter(int32_t id, double value);

    const bpm_beatlist& band(int i) const { return *bands[i]; }
    const bpm_comb& get_comb() const { return comb; }

private:
    friend struct engine_test_peer;

    void track_onsets(const float* power, double t_ms);
    void consult_wavelists();
    void advance_beat(double t_ms);
    void publish();

    double sample_rate;
    std::array<std::unique_ptr<bpm_beatlist>, kBands> bands;
    std::array<std::unique_ptr<bpm_wavelist>, kWavelists> wavelists;
    bpm_comb comb;
    std::array<float, kBands> excursion_max{};
    std::array<double, kBands> excursion_time{};
    std::array<int32_t, kBands> band_score{};
    std::array<float, kBands> band_tempo{};
    double beat_anchor = 0;
    double next_beat = 0;
    double last_frame_time = 0;
    double last_decision_time = 0;
    bool use_comb = true;
    bool use_wavelist = false;

    // Working values of the feeding thread.
    float bpm = 0;
    float confidence = 0;
    int32_t beat = 0;
    double beat_time = 0;

    // The same four values as other threads may read them: tempo and confidence as one word
    // (the tempo's bits low, the confidence's high), beat and beat time on their own.
    std::atomic<uint64_t> published_decision{0};
    std::atomic<int32_t> published_beat{0};
    std::atomic<double> published_beat_time{0};
    static_assert(std::atomic<uint64_t>::is_always_lock_free);
    static_assert(std::atomic<int32_t>::is_always_lock_free);
    static_assert(std::atomic<double>::is_always_lock_free);
};

}  // namespace tempoprobe
