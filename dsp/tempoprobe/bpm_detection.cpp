/*
 * Turns each frame's spectrum into a tempo, a confidence and a beat that counts 1 to 4.
 * track_onsets finds onsets in the six lowest bins for the band beat lists. Every 500 ms decide
 * scores the lists' estimates by how well they agree, and the wavelists and the comb can then
 * stand in for a weak decision. advance_beat counts beats from the anchor, and publish copies the
 * results for other threads.
 */
#include "bpm_detection.h"

#include <bit>
#include <cmath>

namespace tempoprobe {

namespace {

constexpr double kDecisionInterval = 500;  // ms between tempo decisions
constexpr double kTrackInterval = 100;     // ms between threshold updates
constexpr double kStaleOnsets = 30000;     // ms after which a quiet band forgets its onsets

uint64_t pack_decision(float bpm, float confidence) {
    const uint64_t low = std::bit_cast<uint32_t>(bpm);
    const uint64_t high = std::bit_cast<uint32_t>(confidence);
    return low | high << 32;
}

float decision_bpm(uint64_t decision) {
    return std::bit_cast<float>(static_cast<uint32_t>(decision));
}

float decision_confidence(uint64_t decision) {
    return std::bit_cast<float>(static_cast<uint32_t>(decision >> 32));
}

}  // namespace

// The comb covers 80.0 to 159.9 BPM in steps of 0.1, each wavelist runs 30 s passes, and reset
// publishes the zero state before any frame.
bpm_detection::bpm_detection(float initial_threshold, double sample_rate_)
    : sample_rate(sample_rate_), comb(sample_rate_, 80, 160, 0.1) {
    for (auto& b : bands) b = std::make_unique<bpm_beatlist>(initial_threshold);
    for (auto& w : wavelists) w = std::make_unique<bpm_wavelist>(30);
    reset();
}

bpm_detection::~bpm_detection() = default;

void bpm_detection::reset() {
    for (auto& b : bands) b->reset();
    for (auto& w : wavelists) w->clear_results();
    beat_anchor = 0;
    next_beat = 0;
    excursion_max.fill(0);
    excursion_time.fill(0);
    beat = 0;
    last_frame_time = 0;
    last_decision_time = 0;
    bpm = 0;
    confidence = 0;
    beat_time = 0;
    comb.reset();
    publish();
}

void bpm_detection::publish() {
    published_decision.store(pack_decision(bpm, confidence), std::memory_order_relaxed);
    published_beat.store(beat, std::memory_order_relaxed);
    published_beat_time.store(beat_time, std::memory_order_relaxed);
}

void bpm_detection::process_frame(const float* power, const float* levels, double t_ms) {
    // A stream time that does not increase means a new stream (or a wrapped sample counter).
    if (t_ms <= last_frame_time) reset();
    last_frame_time = t_ms;

    track_onsets(power, t_ms);

    if (t_ms - last_decision_time > kDecisionInterval) {
        decide(t_ms);
        last_decision_time = t_ms;
        if (use_wavelist) consult_wavelists();
        // The wavelists may override a decision of confidence 12 or less, and the comb then one of
        // 16 or less, so the comb wins when both qualify. Its threshold of 2.7 needs a quality of
        // at least 0.27 during the first 32 s of samples, 0.0675 up to 120 s and 0.027 after.
        if (use_comb && confidence <= 16) {
            const float c = comb.confidence();
            if (c >= 2.7) {
                // Rescales to the stream-time clock, which counts 44100 samples per second: at a
                // sample rate of 48000, a comb tempo of 120 becomes 110.25.
                bpm = static_cast<float>(comb.best_tempo() * 44100.0 / sample_rate);
                confidence = 16;
            }
        }
    }

    advance_beat(t_ms);

    if (use_wavelist && confidence < 20) {
        // The last list gets no band: the top band lies above the bands that carry rhythm.
        for (int k = 0; k < kWavelists - 1; ++k) wavelists[k]->add_frame(t_ms, levels[k]);
    }

    publish();
}

void bpm_detection::track_onsets(const float* power, double t) {
    for (int i = 0; i < kBands; ++i) {
        bpm_beatlist& b = *bands[i];
        const double x = power[i];
        // slow_avg follows every frame with weight 0.004. fast_avg moves toward a frame with
        // weight 0.1 only when the frame is above it, and decays by 0.999 on every frame, so it
        // holds recent peaks.
        b.slow_avg = static_cast<float>(b.slow_avg * double(0.996f) + x * double(0.004f));
        if (x > b.fast_avg) {
            if (x > 2.0 * b.fast_avg && b.fast_weight < 0.6f) b.fast_weight = 0.6f;
            b.fast_avg = static_cast<float>(b.fast_avg * double(0.9f) + x * double(0.1f));
        }
        b.fast_avg = static_cast<float>(b.fast_avg * double(0.999f));

        if (t - b.last_decay_time > kTrackInterval) {
            b.last_decay_time = t;
            const double w = b.fast_weight;
            // The threshold uses the weight from before this step's adjustment; for example,
            // weight 0.6, slow 10 and fast 50 give 0.4 × 10 + 0.6 × 50 = 34.
            b.threshold = static_cast<float>((1 - w) * b.slow_avg + b.fast_avg * w);
            // Loosen the threshold while the band is quiet, tighten it while it stays loud.
            const double d = t - b.last_above_time;
            if (d > 1000)
                b.fast_weight = static_cast<float>(w * double(0.95f));
            else if (d < 100)
                b.fast_weight = static_cast<float>(w * double(1.002f));
            else
                b.fast_weight = static_cast<float>(w * double(1.0006f));
        }

        if (x > b.threshold) {
            b.last_above_time = t;
            // Using >= lets a later, equal peak take the onset time.
            if (x >= excursion_max[i]) {
                excursion_max[i] = static_cast<float>(x);
                excursion_time[i] = t;
            }
        } else if (excursion_max[i] > b.threshold) {
            // The excursion is over: its peak is the onset.
            b.add_beat(excursion_max[i], excursion_time[i]);
            excursion_max[i] = 0;
        }
    }
}

// Takes the list with the smallest positive score, the first one on ties. Scores of 0 or less,
// including the -1 of a list that has never finished a pass, are skipped.
void bpm_detection::consult_wavelists() {
    float tempo = 0;
    int32_t best_score = 0;
    for (const auto& w : wavelists) {
        const int32_t score = w->get_result_score();
        if (score > 0 && (best_score == 0 || score < best_score)) {
            best_score = score;
            tempo = w->get_result_tempo();
        }
    }
    if (confidence <= 12 && tempo > 0) {
        bpm = tempo;
        confidence = 12;
    }
}

void bpm_detection::advance_beat(double t) {
    if (!(bpm > 0 && t > next_beat)) return;
    const double period = 60000.0 / bpm;
    // Example at 120 BPM (period 500 ms), anchor 1000 and t 2600: k = 3 and next_beat starts at
    // 2340. It then steps to 2840 and to 3340, the first value not below t + 250, which is 160 ms
    // before the predicted beat at 3500.
    const double k = std::trunc((t - beat_anchor) / period);
    // Advance a little ahead of the predicted beat, on the beat after the next half period.
    next_beat = beat_anchor + k * period - 160;
    while (next_beat < t + period / 2) next_beat += period;
    beat += 1;
    if (beat == 5) beat = 1;
    beat_time = t;
}

void bpm_detection::decide(double t) {
    double ref = 0.5 * bands[0]->strength;
    int32_t best_score = 0;
    int best_band = 0;
    int32_t pick_score = 0;
    int pick_band = 0;

    for (int i = 0; i < kBands; ++i) {
        bpm_beatlist& bi = *bands[i];
        const float tempo_i = bi.estimate();
        band_score[i] = 0;
        band_tempo[i] = 0;
        float weight = 0;

        // Only a tempo strictly between the band's limits scores; otherwise the band's score and
        // tempo stay 0 for this decision.
        if (bi.min_bpm < tempo_i && tempo_i < bi.max_bpm) {
            const int32_t count_i = bi.beat_count;
            // Bands after i still hold the estimate of the previous decision.
            for (int j = 0; j < kBands; ++j) {
                const bpm_beatlist& bj = *bands[j];
                if (!(std::fabs(tempo_i - bj.tempo) < 0.2f)) continue;
                if (j == i) {
                    band_score[i] += count_i;
                    weight = static_cast<float>(double(weight) + count_i);
                    band_tempo[i] =
                        static_cast<float>(double(band_tempo[i]) + double(count_i) * tempo_i);
                } else {
                    // Example: band i with 20 beats at 120.0 and band j with 30 at 120.1 give a
                    // score of 20 + 15 = 35 and a tempo of (20 × 120 + 30 × 120.1) / 50 = 120.06.
                    const int32_t count_j = bj.beat_count;
                    band_score[i] += count_j / 2;
                    // The other band's half count, rounded down, always joins the score. Its tempo
                    // joins the average only when its count exceeds 25 or band i's own.
                    if (count_j > 25 || count_j > count_i) {
                        weight = static_cast<float>(double(weight) + count_j);
                        band_tempo[i] =
                            static_cast<float>(double(band_tempo[i]) + double(count_j) * bj.tempo);
                    }
                }
            }
            if (weight > 0) band_tempo[i] = static_cast<float>(double(band_tempo[i]) / weight);
            if (band_score[i] > best_score) {
                best_score = band_score[i];
                best_band = i;
            }
            // The pick supplies the beat anchor. While its score is below 25, any higher-scoring
            // band takes it. A band scoring 25 or more takes it when its strength, weighted 0.6,
            // 0.8 and 1.5 for bands 0 to 2, exceeds ref. ref starts at half of band 0's strength
            // and then becomes the unweighted strength of the last band picked.
            double s = bi.strength;
            if (i == 0)
                s *= double(0.6f);
            else if (i == 1)
                s *= double(0.8f);
            else if (i == 2)
                s *= 1.5;
            if ((pick_score < 25 && band_score[i] > pick_score) ||
                (band_score[i] >= 25 && s > ref)) {
                ref = bi.strength;
                pick_score = band_score[i];
                pick_band = i;
            }
        }

        const double newest = bi.get_newest_onset();
        if (newest > 0 && t - newest > kStaleOnsets) bi.forget_onsets();
    }

    // A comb decision of 16 drops here to 15.88, so at the next decision it gives way to any band
    // score of 16 or more.
    if (confidence > 100)
        confidence = static_cast<float>(confidence - double(0.45f));
    else if (confidence > 35)
        confidence = static_cast<float>(confidence - double(0.32f));
    else if (confidence > 0.12f)
        confidence = static_cast<float>(confidence - double(0.12f));

    const bpm_beatlist& pick = *bands[pick_band];
    if (confidence < best_score) {
        bpm = band_tempo[best_band];
        beat_anchor = pick.last_beat;
        confidence = static_cast<float>(best_score);
    } else if (pick.last_beat - beat_anchor > 4000 && pick.beat_count > 15) {
        beat_anchor = pick.last_beat;
    }
    if (confidence > 199) confidence = 199;
}

double bpm_detection::get_parameter(int32_t id) const {
    switch (id) {
        case BPM_PARAM_BPM:
            return decision_bpm(published_decision.load(std::memory_order_relaxed));
        case BPM_PARAM_CONFIDENCE: {
            const float c = decision_confidence(published_decision.load(std::memory_order_relaxed));
            return c > 99 ? 99.0 : double(c);
        }
        case BPM_PARAM_BEAT:
            return published_beat.load(std::memory_order_relaxed);
        case BPM_PARAM_BEAT_TIME:
            return published_beat_time.load(std::memory_order_relaxed);
        case BPM_PARAM_USE_COMB:
            return use_comb ? 1 : 0;
        case BPM_PARAM_USE_WAVELIST:
            return use_wavelist ? 1 : 0;
        default:
            return 0;
    }
}

int32_t bpm_detection::set_parameter(int32_t id, double value) {
    switch (id) {
        case BPM_PARAM_RESET:
            reset();
            return 0;
        case BPM_PARAM_USE_COMB:
            use_comb = value > 0.5;
            return use_comb ? 1 : 0;
        case BPM_PARAM_USE_WAVELIST:
            use_wavelist = value > 0.5;
            return use_wavelist ? 1 : 0;
        case BPM_PARAM_MIN_BPM:
            for (auto& b : bands) b->set_min_bpm(static_cast<float>(value));
            return 0;
        case BPM_PARAM_MAX_BPM:
            for (auto& b : bands) b->set_max_bpm(static_cast<float>(value));
            return 0;
        default:
            return 0;
    }
}

}  // namespace tempoprobe
