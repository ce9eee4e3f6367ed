#pragma once

#include <cstdint>
#include <memory>

namespace tempoprobe {

struct engine_test_peer;

// Envelope periodicity list: samples one band level on a 12 ms grid for one pass, sums for
// every bar-length lag how much the level differs from itself one lag earlier, and at the end
// of the pass reports the tempo of the best lag with a score (smaller is better). Used only on
// the thread that feeds the instance; allocates only in the constructor.
class bpm_wavelist {
public:
    // `pass_seconds`: length of one pass (the detector uses 30 s).
    explicit bpm_wavelist(double pass_seconds);
    virtual ~bpm_wavelist() = default;
    bpm_wavelist(const bpm_wavelist&) = delete;
    bpm_wavelist& operator=(const bpm_wavelist&) = delete;

    // Takes the band level `level` (0 to 1) of the frame at stream time `t_ms`.
    void add_frame(double t_ms, double level);

    // Detector reset: drops the reported tempo and level and the level history; the pass
    // position, its sums and the reported score stay.
    void clear_results();

    float get_result_tempo() const { return result_tempo; }
    int32_t get_result_score() const { return result_score; }
    double get_result_level() const { return result_level; }

private:
    friend struct engine_test_peer;

    int32_t grid_ms = 12;
    int32_t history_length;
    std::unique_ptr<int16_t[]> history;
    int32_t min_lag = 105;
    int32_t max_lag = 222;
    std::unique_ptr<int32_t[]> lag_sums;
    int32_t pos = -1;
    double start_time = 0;
    int32_t best_sum = -1;
    double best_lag_tempo = 0;
    double mean_level = 0;
    float result_tempo = 0;
    double result_level = 0;
    int32_t result_score = -1;
};

}  // namespace tempoprobe
