// Frame transform cost: our real_fft_forward against FFTW's r2c of the same 1024 doubles.
// Both transform a fresh copy of the same windowed noise frame on every iteration, so the
// copy is part of both figures.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "real_fft.h"

namespace {

constexpr int N = tempoprobe::kRealFftLength;

struct Frame {
    alignas(64) double x[N];
    Frame() {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> dist(-1.0, 1.0);
        for (int j = 0; j < N; ++j)
            x[j] = dist(rng) * (0.54 - 0.46 * std::cos(2 * std::numbers::pi * j / (N - 1)));
    }
};

void BM_TempoprobeRealFft(benchmark::State& state) {
    Frame f;
    alignas(64) double buf[N];
    tempoprobe::real_fft_forward(buf);  // table set-up outside the timed loop
    for (auto _ : state) {
        std::copy(f.x, f.x + N, buf);
        tempoprobe::real_fft_forward(buf);
        benchmark::DoNotOptimize(buf);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TempoprobeRealFft);

// The baseline-ISA build that machines without AVX2/FMA run.
void BM_TempoprobeRealFftPortable(benchmark::State& state) {
    using tempoprobe::detail::RealFftPath;
    Frame f;
    alignas(64) double buf[N];
    for (auto _ : state) {
        std::copy(f.x, f.x + N, buf);
        tempoprobe::detail::real_fft_forward_on(RealFftPath::portable, buf);
        benchmark::DoNotOptimize(buf);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TempoprobeRealFftPortable);

// The copy of the frame that every figure above includes.
void BM_FrameCopyOnly(benchmark::State& state) {
    Frame f;
    alignas(64) double buf[N];
    for (auto _ : state) {
        std::copy(f.x, f.x + N, buf);
        benchmark::DoNotOptimize(buf);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameCopyOnly);

void BM_FftwR2c(benchmark::State& state) {
    Frame f;
    double* in = fftw_alloc_real(N);
    fftw_complex* out = fftw_alloc_complex(N / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(N, in, out, FFTW_MEASURE);
    for (auto _ : state) {
        std::copy(f.x, f.x + N, in);
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);
}
BENCHMARK(BM_FftwR2c);

}  // namespace

BENCHMARK_MAIN();
