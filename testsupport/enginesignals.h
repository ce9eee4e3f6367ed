// Synthetic input for the tempo engine's tests and benchmarks, at 44100 samples per second and
// 16-bit scale (the scale the engine is fed at): white noise, accented clicks, a drum track.
// Every signal is deterministic, so a run gives the same figures each time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace testsupport {

inline constexpr double kRate = 44100;

// Deterministic white noise in [-1, 1).
class noise_source {
public:
    explicit noise_source(uint32_t seed = 1) : state(seed) {}
    float next() {
        state = state * 1664525u + 1013904223u;
        return float(int32_t(state >> 8) - (1 << 23)) / float(1 << 23);
    }

private:
    uint32_t state;
};

// Clicks at `bpm`, the first of every 8 beats at full scale and the others at half, over a
// little hiss. The 8-beat pattern keeps slower tempi whose 8 beats span whole beats of this
// one from matching it perfectly; the hiss keeps even the true tempo from matching exactly.
class accented_clicks {
public:
    explicit accented_clicks(double bpm) : period(std::lround(kRate * 60 / bpm)) {}
    float next() {
        const long n = count++;
        const float hiss = 5 * noise.next();
        if (n % period != 0) return hiss;
        return (n / period) % 8 == 0 ? 32767.0f : 16000.0f;
    }

private:
    long period;
    long count = 0;
    noise_source noise;
};

// A drum track: a kick (a decaying low sine sweep) on every beat, a snare (noise and a body
// tone) on beats 2 and 4, a closed hi-hat (bright noise) on every eighth note.
inline std::vector<float> drum_track(double bpm, double seconds) {
    const auto total = static_cast<size_t>(seconds * kRate);
    std::vector<double> mix(total, 0.0);
    const double beat = 60.0 / bpm;
    noise_source noise(7);
    const double two_pi = 2 * std::numbers::pi;

    auto add_hit = [&](double start, double length, auto&& voice) {
        const auto first = static_cast<size_t>(std::lround(start * kRate));
        const auto n = static_cast<size_t>(length * kRate);
        for (size_t i = 0; i < n && first + i < total; ++i) mix[first + i] += voice(i / kRate);
    };

    for (int b = 0; b * beat < seconds; ++b) {
        const double at = b * beat;
        add_hit(at, 0.35, [&](double t) {
            // Pitch falls from 110 Hz to 50 Hz; the phase integrates the frequency.
            const double phase = two_pi * (50 * t + 60 * 0.03 * (1 - std::exp(-t / 0.03)));
            return 22000 * std::exp(-t / 0.12) * std::sin(phase);
        });
        if (b % 2 == 1) {
            add_hit(at, 0.2, [&](double t) {
                const double body = std::sin(two_pi * 185 * t);
                return std::exp(-t / 0.05) * (7000 * noise.next() + 5000 * body);
            });
        }
        for (int half = 0; half < 2; ++half) {
            float previous = 0;
            add_hit(at + half * beat / 2, 0.05, [&](double t) {
                const float white = noise.next();
                const float bright = white - previous;  // first difference: mostly highs
                previous = white;
                return 2500 * std::exp(-t / 0.015) * bright;
            });
        }
    }

    std::vector<float> out(total);
    for (size_t i = 0; i < total; ++i)
        out[i] = static_cast<float>(std::clamp(mix[i], -32767.0, 32767.0));
    return out;
}

}  // namespace testsupport
