#include "bpm_comb.h"

#include <algorithm>

namespace tempoprobe {

bpm_comb::bpm_comb(double sample_rate_, double lowest_bpm, double highest_bpm, double step_bpm)
    : sample_rate(sample_rate_),
      min_bpm(lowest_bpm),
      step(step_bpm),
      candidate_count(static_cast<int32_t>((highest_bpm - lowest_bpm) / step_bpm + 0.5)),
      diff(new double[candidate_count]()),
      samples_per_slot(static_cast<int32_t>(sample_rate_ / 150)),
      // Sixteen beats at the lowest tempo, plus the slot being filled.
      ring_length(static_cast<int32_t>(60 / lowest_bpm * 16 * 150 + 1)),
      ring(new double[ring_length]()),
      lag16(new int32_t[candidate_count]),
      lag8(new int32_t[candidate_count]) {
    for (int32_t c = 0; c < candidate_count; ++c) {
        const double tempo = c * step + min_bpm;
        const double period = 60 / tempo;
        lag16[c] = static_cast<int32_t>(beats * period * slots_per_second);
        lag8[c] = static_cast<int32_t>((beats / 2) * period * slots_per_second);
    }
}

void bpm_comb::complete_slot() {
    if (ring_full) {
        const double now = ring[ring_pos];
        const double* r = ring.get();
        double* dst = diff.get();
        for (int32_t c = 0; c < candidate_count; ++c) {
            int32_t back16 = ring_pos - lag16[c];
            if (back16 < 0) back16 += ring_length;
            int32_t back8 = ring_pos - lag8[c];
            if (back8 < 0) back8 += ring_length;
            double d = dst[c] * 0.999984;
            d += std::fabs(now - r[back16]);
            d += std::fabs(now - r[back8]);
            dst[c] = d;
        }
    }
    ++ring_pos;
    slot_fill = 0;
    if (ring_pos == ring_length) {
        ring_full = true;
        ring_pos = 0;
    }
    ring[ring_pos] = 0;
}

float bpm_comb::best_tempo() {
    int32_t best = 0;
    double smallest = diff[0];
    for (int32_t c = 1; c < candidate_count; ++c) {
        if (diff[c] < smallest) {
            smallest = diff[c];
            best = c;
        }
    }
    const double best_bpm = best * step + min_bpm;

    // Runner-up: the best candidate that is neither a neighbour of the winner nor its double.
    const double limit = 4 * step;
    double second = std::numeric_limits<double>::infinity();
    for (int32_t c = 0; c < candidate_count; ++c) {
        const double tempo = c * step + min_bpm;
        if (std::fabs(tempo - best_bpm) > limit && std::fabs(tempo / 2 - best_bpm) > limit &&
            diff[c] < second)
            second = diff[c];
    }
    if (smallest > 0) quality = 1 - smallest / second;
    return static_cast<float>(best_bpm);
}

float bpm_comb::confidence() {
    if (!ring_full) return 0;
    best_tempo();
    const double n = samples_seen;
    if (n < 32 * sample_rate) return static_cast<float>(quality * 10);
    if (n < 120 * sample_rate) return static_cast<float>(quality * 40);
    return static_cast<float>(quality * 100);
}

void bpm_comb::reset() {
    std::fill_n(diff.get(), candidate_count, 0.0);
    std::fill_n(ring.get(), ring_length, 0.0);
    ring_pos = 0;
    slot_fill = 0;
    samples_seen = 0;
    ring_full = false;
}

}  // namespace tempoprobe
