#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "real_fft.h"

using tempoprobe::real_fft_forward;

namespace {

constexpr int N = 1024;

// Plain O(n^2) DFT in the transform's packing.
std::vector<double> reference(const std::vector<double>& x) {
    std::vector<double> out(N);
    for (int k = 0; k <= N / 2; ++k) {
        long double re = 0, im = 0;
        for (int j = 0; j < N; ++j) {
            long double ang = 2.0L * std::numbers::pi_v<long double> * ((long long)j * k % N) / N;
            re += x[j] * std::cos(ang);
            im += x[j] * std::sin(ang);
        }
        if (k == 0) out[0] = (double)re;
        else if (k == N / 2) out[1] = (double)re;
        else { out[2 * k] = (double)re; out[2 * k + 1] = (double)im; }
    }
    return out;
}

void expect_transform(std::vector<double> x, const std::vector<double>& want, double tol) {
    real_fft_forward(x.data());
    for (int i = 0; i < N; ++i) ASSERT_NEAR(x[i], want[i], tol) << "index " << i;
}

}  // namespace

TEST(RealFft, MatchesPlainDftOnRandomInput) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> dist(-32767.0, 32767.0);
    for (int round = 0; round < 4; ++round) {
        std::vector<double> x(N);
        for (double& v : x) v = dist(rng);
        expect_transform(x, reference(x), 1e-6 * 32767.0);
    }
}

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
        {"cosine bin 5", [](int j) { return std::cos(2 * std::numbers::pi * 5 * j / N); },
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
