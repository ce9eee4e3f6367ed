/*
 * Gives tests static accessors that read, and in places overwrite, private members of
 * bpm_beatlist, bpm_comb, bpm_wavelist, bpm_detection and fft. A test can then plant a state and
 * check what the next step does with it, without feeding audio first. Each accessor takes the
 * object by reference and touches only the members it names. The bpm and confidence setters also
 * run the detector's publish step, so values read through the public interface follow the planted
 * ones.
 */
#pragma once

// Test access to the engine classes' private state; the classes befriend this struct.
#include "bpm_beatlist.h"
#include "bpm_comb.h"
#include "bpm_detection.h"
#include "bpm_wavelist.h"
#include "fft.h"

namespace tempoprobe {

struct engine_test_peer {
    // bpm_beatlist
    static auto& onset_times(bpm_beatlist& b) { return b.onset_times; }
    static bool dirty(const bpm_beatlist& b) { return b.dirty; }
    static float threshold(const bpm_beatlist& b) { return b.threshold; }
    // Plants a whole estimate in one call: tempo, beat count and last beat time, with dirty
    // cleared alongside them.
    static void set_estimate(bpm_beatlist& b, float tempo, int32_t count, double last_beat) {
        b.tempo = tempo;
        b.beat_count = count;
        b.last_beat = last_beat;
        b.dirty = false;
    }
    static void set_strength(bpm_beatlist& b, float s) { b.strength = s; }

    // bpm_comb
    static double* diff(bpm_comb& c) { return c.diff.get(); }
    static int32_t ring_length(const bpm_comb& c) { return c.ring_length; }
    static int32_t samples_per_slot(const bpm_comb& c) { return c.samples_per_slot; }
    // Overwrites only the flag; the contents of diff stay as they were.
    static void set_ring_full(bpm_comb& c, bool full) { c.ring_full = full; }
    static void set_samples_seen(bpm_comb& c, int32_t n) { c.samples_seen = n; }
    static int32_t samples_seen(const bpm_comb& c) { return c.samples_seen; }

    // bpm_wavelist
    static const int16_t* history(const bpm_wavelist& w) { return w.history.get(); }
    static int32_t pos(const bpm_wavelist& w) { return w.pos; }
    static int32_t history_length(const bpm_wavelist& w) { return w.history_length; }
    static double mean_level(const bpm_wavelist& w) { return w.mean_level; }
    // Writes tempo and score together and leaves history and pos unchanged.
    static void set_result(bpm_wavelist& w, float tempo, int32_t score) {
        w.result_tempo = tempo;
        w.result_score = score;
    }

    // bpm_detection
    static bpm_beatlist& band(bpm_detection& d, int i) { return *d.bands[i]; }
    // The index must name an existing element of wavelists, because it is dereferenced without a
    // check; the same holds for band.
    static bpm_wavelist& wavelist(bpm_detection& d, int i) { return *d.wavelists[i]; }
    static bpm_comb& comb(bpm_detection& d) { return d.comb; }
    static float bpm(const bpm_detection& d) { return d.bpm; }
    static float confidence(const bpm_detection& d) { return d.confidence; }
    static int32_t beat(const bpm_detection& d) { return d.beat; }
    static double last_frame_time(const bpm_detection& d) { return d.last_frame_time; }
    static double last_decision_time(const bpm_detection& d) { return d.last_decision_time; }
    static int32_t band_score(const bpm_detection& d, int i) { return d.band_score[i]; }
    static float band_tempo(const bpm_detection& d, int i) { return d.band_tempo[i]; }
    // Publishes after this single write, so calling this and then set_bpm makes two publications,
    // and a reader can briefly see the new value paired with the old one; publish_decision changes
    // both values at once.
    static void set_confidence(bpm_detection& d, float c) {
        d.confidence = c;
        d.publish();
    }
    static void set_bpm(bpm_detection& d, float bpm) {
        d.bpm = bpm;
        d.publish();
    }
    // A decision as the frame step makes it public: both values, then one publication.
    static void publish_decision(bpm_detection& d, float bpm, float confidence) {
        d.bpm = bpm;
        d.confidence = confidence;
        d.publish();
    }

    // fft
    static double* band_max() { return fft::band_max; }
    // Overwrites only the counter; history is left as it was.
    static void set_sample_counter(fft& f, int32_t n) { f.sample_counter = n; }
    // Raw samples since the frames were set up, in order until the ring wraps.
    static const float* history(const fft& f) { return f.history.get(); }
};

}  // namespace tempoprobe
