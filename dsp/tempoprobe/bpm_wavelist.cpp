/*
 * Searches one band level for a bar-length period, one pass at a time. add_frame places levels on
 * a 12 ms grid, holding the current level over skipped grid slots, and once past the longest lag
 * adds each lag's absolute change to its sum. The last slot of a pass publishes the best lag's
 * tempo and a level-weighted score, and the next frame starts a fresh pass.
 */
#include "bpm_wavelist.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tempoprobe {

// For 30 s this is 1 + 2500 = 2501 slots, positions 0 to 2500.
bpm_wavelist::bpm_wavelist(double pass_seconds)
    : history_length(1 - static_cast<int32_t>(std::trunc(pass_seconds * (-1000.0 / 12)))),
      history(new int16_t[history_length]()),
      lag_sums(new int32_t[max_lag - min_lag + 1]()) {}

void bpm_wavelist::add_frame(double t_ms, double level) {
    const int32_t last = history_length - 1;
    if (pos < 0) {
        start_time = t_ms;
        std::fill_n(lag_sums.get(), max_lag - min_lag + 1, 0);
        best_sum = -1;
        mean_level = 0;
    }
    // Clamp in double before converting, so that no stream time can overflow the slot index.
    const double slot = std::trunc((t_ms - start_time) / grid_ms);
    const int32_t k = slot > last ? last : (slot < -1 ? -1 : static_cast<int32_t>(slot));
    const auto q = static_cast<int16_t>(std::trunc(level * 256));

    while (pos < k) {
        ++pos;
        history[pos] = q;
        mean_level += q / 2500.0;
        if (pos > max_lag) {
            for (int32_t lag = min_lag; lag <= max_lag; ++lag)
                lag_sums[lag - min_lag] += std::abs(history[pos] - history[pos - lag]);
            if (pos == last) {
                int32_t best_lag = min_lag;
                for (int32_t lag = min_lag + 1; lag <= max_lag; ++lag)
                    if (lag_sums[lag - min_lag] < lag_sums[best_lag - min_lag]) best_lag = lag;
                best_sum = lag_sums[best_lag - min_lag];
                // One lag is a bar of four beats.
                best_lag_tempo = 60000 / (grid_ms * best_lag * 0.25);
            }
        }
    }
    if (pos == last) {
        result_tempo = static_cast<float>(best_lag_tempo);
        result_level = mean_level;
        // The best sum times roughly the pass's mean level from 0 to 1, so at the same sum a
        // quieter band scores better.
        result_score = static_cast<int32_t>(std::trunc(mean_level / 256 * best_sum));
        pos = -1;
    }
}

void bpm_wavelist::clear_results() {
    result_tempo = 0;
    result_level = 0;
    std::fill_n(history.get(), history_length, int16_t{0});
}

}  // namespace tempoprobe
