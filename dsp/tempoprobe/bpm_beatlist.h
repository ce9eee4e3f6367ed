#pragma once

#include <array>
#include <cstdint>

namespace tempoprobe {

struct engine_test_peer;

// One onset band: the detector's onset tracking state for one low spectral bin, the times of
// the band's last onsets and the tempo derived from them by the longest chain of roughly
// equal inter-onset intervals. Used only on the thread that feeds the instance.
class bpm_beatlist {
public:
    // Onset times kept; the oldest is dropped when a new one arrives.
    static constexpr int kOnsetSlots = 106;

    // `initial_threshold`: the onset threshold until the first 100 ms update.
    explicit bpm_beatlist(float initial_threshold);
    virtual ~bpm_beatlist() = default;
    bpm_beatlist(const bpm_beatlist&) = delete;
    bpm_beatlist& operator=(const bpm_beatlist&) = delete;

    // Forgets onsets, estimate and tracking; keeps threshold, limits and the dirty flag.
    void reset();

    // Records an onset of height `height` at stream time `time_ms`.
    void add_beat(float height, double time_ms);

    // Tempo in BPM of the longest qualifying interval chain, 0 when none. Recomputes only
    // after a new onset; otherwise returns the cached value.
    float estimate();

    float get_tempo() const { return tempo; }
    double get_last_beat() const { return last_beat; }
    int32_t get_beat_count() const { return beat_count; }
    float get_max_bpm() const { return max_bpm; }
    float get_min_bpm() const { return min_bpm; }
    float get_strength() const { return strength; }
    double get_newest_onset() const { return onset_times[kOnsetSlots - 1]; }
    void set_max_bpm(float v) { max_bpm = v; }
    void set_min_bpm(float v) { min_bpm = v; }

    // Drops every onset and the chain length of a band gone quiet; tempo and dirty stay.
    void forget_onsets();

private:
    friend class bpm_detection;  // runs the onset tracking on the fields below
    friend struct engine_test_peer;

    float tempo = 0;
    double last_beat = 0;
    float max_bpm = 190;
    float min_bpm = 80;
    bool dirty = true;
    std::array<double, kOnsetSlots> onset_times{};
    int32_t beat_count = 0;
    float strength = 0;

    // Onset tracking, advanced by the detector's frame step.
    float slow_avg = 0;
    float fast_avg = 0;
    float fast_weight = 0.6f;
    float threshold;
    double last_decay_time = 0;
    double last_above_time = 0;
};

}  // namespace tempoprobe
