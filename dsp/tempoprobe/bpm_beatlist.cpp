#include "bpm_beatlist.h"

#include <algorithm>
#include <cmath>

namespace tempoprobe {

bpm_beatlist::bpm_beatlist(float initial_threshold) : threshold(initial_threshold) {
    reset();
}

void bpm_beatlist::reset() {
    onset_times.fill(0.0);
    tempo = 0;
    beat_count = 0;
    last_beat = 0;
    strength = 0;
    slow_avg = 0;
    fast_avg = 0;
    last_decay_time = 0;
    last_above_time = 0;
    fast_weight = 0.6f;
}

void bpm_beatlist::forget_onsets() {
    onset_times.fill(0.0);
    beat_count = 0;
}

void bpm_beatlist::add_beat(float height, double time_ms) {
    if (strength == 0)
        strength = height;
    else
        strength =
            static_cast<float>(double(height) * double(0.1f) + double(strength) * double(0.9f));
    std::copy(onset_times.begin() + 1, onset_times.end(), onset_times.begin());
    onset_times[kOnsetSlots - 1] = time_ms;
    dirty = true;
}

float bpm_beatlist::estimate() {
    if (!dirty) return tempo;
    dirty = false;

    constexpr int n = kOnsetSlots;
    const double* t = onset_times.data();
    const double max_interval = 60000.0 / double(min_bpm);
    const double min_interval = 60000.0 / double(max_bpm);
    int32_t best_count = 0;
    float best = 0;

    for (int i = 0; i <= n - 6; ++i) {
        // Chain period; an opening interval of about two periods counts two beats.
        double h = t[i + 1] - t[i];
        int l = 0;
        if (h > max_interval) {
            h /= 2;
            l = -1;
        }
        if (!(min_interval < h && h < max_interval)) continue;

        // l counts onsets skipped (positive) and beats without an onset (negative), so that
        // a - l - i is the number of beats from t[i] to t[a]. A step that stops the walk
        // leaves a and l as they were before it.
        int a = i + 1;
        while (a < n - 1) {
            const int a0 = a;
            double d = t[a + 1] - t[a];
            int f = 0;
            if (d > max_interval) {
                d /= 2;
                f = -1;
            }
            double r = d - h;
            if (r > 19) break;
            int next_a = a;
            int next_l = l;
            if (r < -19) {
                // An extra onset cut the interval: measure from t[a0] to later onsets until
                // the span reaches about one period again.
                int j = 0;
                bool half = false;
                bool stop = false;
                double s = d;
                do {
                    if (a0 + 2 + j >= n - 1) break;
                    s = t[a0 + 2 + j] - t[a0];
                    if (half) s /= 2;
                    if (s > max_interval) {
                        if (half) {
                            stop = true;
                            break;
                        }
                        s /= 2;
                        half = true;
                    }
                    if (s - h > 10) {
                        stop = true;
                        break;
                    }
                    ++j;
                } while (s - h < -19);
                if (stop) break;
                r = s - h;
                if (r < -19) break;
                if (half) next_l -= 1;
                next_l += j;
                next_a += j;
            }
            if (r < 0) {
                // Skip onsets that still fall inside the current period.
                int k = 0;
                for (int c = next_a + 2; c < n - 1 && t[c] - t[a0] < h; ++c) ++k;
                next_a += k;
                next_l += k;
            }
            next_l += f;
            next_a += 1;
            a = next_a;
            l = next_l;
        }

        const int m = a - l - i;
        if (m > best_count && m > 0 && h > 0 && a < n) {
            const double span = t[a] - t[i];
            if (span > 0) {
                const double g = 60 / (span / 1000) * m;
                if (double(min_bpm) <= g && g <= double(max_bpm) && std::fabs(60000 / h - g) < 10) {
                    best_count = m;
                    best = static_cast<float>(g);
                    last_beat = t[a];
                }
            }
        }
    }

    tempo = best;
    beat_count = best_count;
    return tempo;
}

}  // namespace tempoprobe
