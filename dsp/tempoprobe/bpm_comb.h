#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace tempoprobe {

struct engine_test_peer;

// Time-domain tempo comb: an amplitude envelope of 150 values per second, compared with
// itself 8 and 16 beats earlier for every candidate tempo, with slow forgetting. Used only
// on the thread that feeds the instance; allocates only in the constructor.
class bpm_comb {
public:
    // Candidates from `lowest_bpm` in steps of `step_bpm` up to below `highest_bpm`.
    bpm_comb(double sample_rate, double lowest_bpm, double highest_bpm, double step_bpm);
    bpm_comb(const bpm_comb&) = delete;
    bpm_comb& operator=(const bpm_comb&) = delete;

    // Takes one raw sample (16-bit scale). Runs for every sample, so the slot bookkeeping
    // stays inline and only a completed slot leaves it.
    void add_sample(float x) {
        slot_sum += std::fabs(double(x));
        ++slot_fill;
        // Saturates instead of wrapping: the counter only selects the confidence scale, and
        // every count past two minutes selects the same one.
        if (samples_seen < std::numeric_limits<int32_t>::max()) ++samples_seen;
        if (slot_fill == samples_per_slot) complete_slot();
    }

    // Tempo (BPM) of the candidate with the smallest difference; updates `quality`.
    float best_tempo();

    // How clearly the best candidate beats the runner-up, scaled by the time listened;
    // 0 until the envelope ring has been filled once.
    float confidence();

    // Clears differences and envelope; `quality` keeps its value.
    void reset();

    int32_t get_candidate_count() const { return candidate_count; }
    double get_quality() const { return quality; }
    bool is_ring_full() const { return ring_full; }

private:
    friend struct engine_test_peer;

    void complete_slot();

    double sample_rate;
    double min_bpm;
    double step;
    int32_t candidate_count;
    std::unique_ptr<double[]> diff;
    int32_t slots_per_second = 150;
    int32_t samples_per_slot;
    int32_t beats = 16;
    int32_t ring_length;
    // The envelope, stored twice in a row (slot i also at i + ring_length), so that every
    // comb tooth reads ring_pos + ring_length - lag without wrapping.
    std::unique_ptr<double[]> ring;
    int32_t ring_pos = 0;
    double slot_sum = 0;  // the slot being filled
    int32_t slot_fill = 0;
    bool ring_full = false;
    int32_t samples_seen = 0;
    double quality = 0;

    // Lags in slots of each candidate's 16- and 8-beat comb teeth; they depend only on the
    // candidate, so they are worked out once instead of on every slot.
    struct lags {
        int32_t beats16;
        int32_t beats8;
    };
    std::unique_ptr<lags[]> lag;
};

}  // namespace tempoprobe
