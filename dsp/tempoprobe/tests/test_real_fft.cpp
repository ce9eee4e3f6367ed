/*
 * Checks tempoprobe's in-place real FFT of 1024 doubles against a long-double O(n^2) DFT that
 * writes the same packed layout: the DC real part at index 0, the Nyquist real part at index 1,
 * then the real and imaginary parts of bins 1..511 at 2k and 2k+1. Random frames in the
 * sixteen-bit sample range are compared with an absolute tolerance of 1e-6 of full scale. Each
 * instruction-set path is also run on a shifted buffer, six threads make the first call together,
 * and signals with exact transforms are checked at 1e-9.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <latch>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "real_fft.h"

using tempoprobe::real_fft_forward;

namespace {

// real_fft_forward takes only a pointer, so every buffer in this file holds exactly N values.
constexpr int N = 1024;

// Plain O(n^2) DFT in the transform's packing.
std::vector<double> reference(const std::vector<double>& x) {
    // Built once as a function-local static, in long double, so the reference's own rounding stays
    // far below the tolerances used.
    static const auto table = [] {  // cos and sin of 2 pi i / N, i = 0..N-1
        std::vector<std::pair<long double, long double>> t(N);
        for (int i = 0; i < N; ++i) {
            long double ang = 2.0L * std::numbers::pi_v<long double> * i / N;
            t[i] = {std::cos(ang), std::sin(ang)};
        }
        return t;
    }();
    std::vector<double> out(N);
    for (int k = 0; k <= N / 2; ++k) {
        long double re = 0, im = 0;
        for (int j = 0; j < N; ++j) {
            // j * k % N folds the angle index back into the table; the largest product, 1023 * 512
            // = 523776, fits in an int.
            const auto& [c, s] = table[j * k % N];
            re += x[j] * c;
            im += x[j] * s;
        }
        // For real input, bins 0 and N/2 have no imaginary part, so their real parts share the
        // first two slots. For example, bin 5 lands in out[10] and out[11].
        if (k == 0)
            out[0] = (double)re;
        else if (k == N / 2)
            out[1] = (double)re;
        else {
            out[2 * k] = (double)re;
            out[2 * k + 1] = (double)im;
        }
    }
    return out;
}

std::vector<double> random_frame(unsigned seed) {
    std::mt19937 rng(seed);
    // The ±32767 range matches the sixteen-bit scale the engine feeds the transform; the fixed
    // seed makes any failure repeatable.
    std::uniform_real_distribution<double> dist(-32767.0, 32767.0);
    std::vector<double> x(N);
    for (double& v : x) v = dist(rng);
    return x;
}

// x is taken by value, so the transform works on a copy. ASSERT_NEAR stops at the first index that
// is out of tolerance.
void expect_transform(std::vector<double> x, const std::vector<double>& want, double tol) {
    real_fft_forward(x.data());
    for (int i = 0; i < N; ++i) ASSERT_NEAR(x[i], want[i], tol) << "index " << i;
}

using tempoprobe::detail::RealFftPath;

}  // namespace

TEST(RealFft, MatchesPlainDftOnRandomInput) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::vector<double> x = random_frame(seed);
        // The tolerance is absolute: 1e-6 * 32767, about 0.033.
        expect_transform(x, reference(x), 1e-6 * 32767.0);
    }
}

// Each instruction-set build of the transform, on a buffer that is only 8-byte aligned (frame
// buffers come from plain new[]), against the plain DFT.
TEST(RealFft, EveryCodePathMatchesPlainDft) {
    const struct {
        const char* name;
        RealFftPath path;
    } paths[] = {{"portable", RealFftPath::portable}, {"avx2", RealFftPath::avx2}};
    std::vector<double> x = random_frame(99);
    std::vector<double> want = reference(x);
    for (const auto& p : paths) {
        SCOPED_TRACE(p.name);
        // One spare element, with the frame starting one double in, so `a` sits 8 bytes past the
        // vector's own alignment.
        std::vector<double> buf(N + 1);
        double* a = buf.data() + 1;
        std::copy(x.begin(), x.end(), a);
        // A false result means this processor cannot run that path; the case is reported as
        // skipped rather than failed.
        if (!tempoprobe::detail::real_fft_forward_on(p.path, a)) {
            std::cout << "[ SKIPPED  ] " << p.name << " path: not supported by this processor\n";
            continue;
        }
        for (int i = 0; i < N; ++i) ASSERT_NEAR(a[i], want[i], 1e-6 * 32767.0) << "index " << i;
        // buf[0] was value-initialised to 0.0, so any other value there means a write before the
        // frame.
        EXPECT_EQ(buf[0], 0.0) << "wrote before the frame";
    }
}

// The tables are built on first use; threads that start transforming at the same moment must
// all see complete tables. Run on its own (as ctest does), this is the first use in the process.
TEST(RealFft, ConcurrentFirstUseSeesCompleteTables) {
    constexpr int kThreads = 6;
    std::vector<std::vector<double>> in, want;
    for (int t = 0; t < kThreads; ++t) {
        in.push_back(random_frame(100 + t));
        want.push_back(reference(in.back()));
    }
    // The latch releases all six threads together, so the first-use table construction happens
    // while they race.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Each thread transforms only its own frame; the references were all computed before
            // any thread started.
            real_fft_forward(in[t].data());
        });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < N; ++i)
            ASSERT_NEAR(in[t][i], want[t][i], 1e-6 * 32767.0) << "thread " << t << " index " << i;
}

// Exact expectations: ones sum to 1024 at DC (index 0); the alternating signal puts 1024 at
// Nyquist (index 1); a cosine at bin 5 gives N/2 = 512 in the real slot 2 * 5 = 10, with zero
// imaginary part.
TEST(RealFft, KnownSignals) {
    struct Case {
        const char* name;
        double (*signal)(int j);
        std::vector<std::pair<int, double>> nonzero;
    };
    const Case cases[] = {
        {"zeros", [](int) { return 0.0; }, {}},
        {"ones", [](int) { return 1.0; }, {{0, 1024.0}}},
        {"alternating", [](int j) { return (j % 2) ? -1.0 : 1.0; }, {{1, 1024.0}}},
        {"cosine bin 5",
         [](int j) { return std::cos(2 * std::numbers::pi * 5 * j / N); },
         {{10, 512.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x(N), want(N, 0.0);
        for (int j = 0; j < N; ++j) x[j] = c.signal(j);
        for (auto [i, v] : c.nonzero) want[i] = v;
        expect_transform(x, want, 1e-9);
    }
}
