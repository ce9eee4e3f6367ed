/*
 * Scores each candidate tempo by how much an envelope of 150 values per second differs from itself
 * 8 and 16 beats back. add_sample sums absolute sample values into a slot. complete_slot writes
 * the slot into both halves of the ring and, once the ring has wrapped, adds each candidate's two
 * differences to its decaying total in diff. best_tempo takes the smallest total and rates its
 * margin over a runner-up, and confidence scales that rating by listening time.
 */
#include "bpm_comb.h"

#include <algorithm>

namespace tempoprobe {

// With 80 to 160 BPM in steps of 0.1 this gives 800 candidates (80.0 to 159.9) and a ring of 1801
// slots. The longest lag, 16 beats at 80 BPM, is 16 × 0.75 s × 150 = 1800 slots.
bpm_comb::bpm_comb(double sample_rate_, double lowest_bpm, double highest_bpm, double step_bpm)
    : sample_rate(sample_rate_),
      min_bpm(lowest_bpm),
      step(step_bpm),
      candidate_count(static_cast<int32_t>((highest_bpm - lowest_bpm) / step_bpm + 0.5)),
      diff(new double[candidate_count]()),
      samples_per_slot(static_cast<int32_t>(sample_rate_ / 150)),
      // Sixteen beats at the lowest tempo, plus the slot being filled.
      ring_length(static_cast<int32_t>(60 / lowest_bpm * 16 * 150 + 1)),
      ring(new double[2 * std::size_t(ring_length)]()),
      lag(new lags[candidate_count]) {
    for (int32_t c = 0; c < candidate_count; ++c) {
        const double tempo = c * step + min_bpm;
        const double period = 60 / tempo;
        lag[c].beats16 = static_cast<int32_t>(beats * period * slots_per_second);
        lag[c].beats8 = static_cast<int32_t>((beats / 2) * period * slots_per_second);
    }
}

void bpm_comb::complete_slot() {
    const double now = slot_sum;
    ring[ring_pos] = now;
    ring[ring_pos + ring_length] = now;
    if (ring_full) {
        // Lags never exceed the ring, so base - lag stays inside the doubled ring.
        const double* base = ring.get() + ring_pos + ring_length;
        double* dst = diff.get();
        const lags* l = lag.get();
        for (int32_t c = 0; c < candidate_count; ++c) {
            // Scaling by 0.999984 per slot halves an old difference after about 43300 slots,
            // roughly 289 s.
            double d = dst[c] * 0.999984;
            d += std::fabs(now - base[-l[c].beats16]);
            d += std::fabs(now - base[-l[c].beats8]);
            dst[c] = d;
        }
    }
    ++ring_pos;
    slot_fill = 0;
    if (ring_pos == ring_length) {
        ring_full = true;
        ring_pos = 0;
    }
    slot_sum = 0;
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
    // Totals of 80 and 100 give quality 0.2. While the smallest total is 0, as before the ring
    // first wraps, quality keeps its old value.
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
    std::fill_n(ring.get(), 2 * std::size_t(ring_length), 0.0);
    slot_sum = 0;
    ring_pos = 0;
    slot_fill = 0;
    samples_seen = 0;
    ring_full = false;
}

}  // namespace tempoprobe
