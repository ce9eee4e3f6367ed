// Engine throughput through the exported per-sample call, as the program and the bridge feed
// it: seconds of 44.1 kHz audio processed per second of one core ("x_realtime").
//
//   build/bin/bench_engine --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <vector>

#include "enginesignals.h"
#include "tempoprobe.h"

namespace {

constexpr double kTrackSeconds = 30;

const std::vector<float>& track() {
    static const std::vector<float> samples = testsupport::drum_track(120, kTrackSeconds);
    return samples;
}

// Arguments: comb switch (1 on, the default; 0 off), number of staggered frames.
void BM_EngineThroughput(benchmark::State& state) {
    const std::vector<float>& samples = track();
    BPM_Instance* h = BPM_Create();
    BPM_setParameter(h, BPM_PARAM_USE_COMB, double(state.range(0)));
    BPM_setFFTParameter(h, BPM_FFT_FRAMES, double(state.range(1)));
    int32_t frames = 0;
    for (auto _ : state) {
        // The instance keeps running across iterations: one long stream, as in a long file.
        for (float x : samples) frames += BPM_AddSample(h, x);
        benchmark::DoNotOptimize(frames);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * kTrackSeconds, benchmark::Counter::kIsRate);
    state.counters["bpm"] = BPM_getParameter(h, BPM_PARAM_BPM);
    BPM_Destroy(h);
}
BENCHMARK(BM_EngineThroughput)
    ->ArgNames({"comb", "frames"})
    ->Args({1, 2})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
