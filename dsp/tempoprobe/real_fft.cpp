// The frame transform: tables, instruction-set dispatch and the baseline build of the kernel.
#include "real_fft.h"

#include <cmath>
#include <mutex>
#include <numbers>

#include "real_fft_kernel.h"

namespace tempoprobe {
namespace detail {

void real_fft_portable(double* a, const RealFftTables& t) {
    real_fft_kernel(a, t);
}

}  // namespace detail

namespace {

using detail::RealFftTables;

// exp(-2 pi i k / n), with k reduced first so large products keep full accuracy.
void twiddle(int k, int n, double* re_im) {
    double ang = -2.0 * std::numbers::pi * (k % n) / n;
    re_im[0] = std::cos(ang);
    re_im[1] = std::sin(ang);
}

void fill_pass(double (*tw)[6], int n) {
    for (int p = 0; p < n / 4; ++p)
        for (int j = 1; j <= 3; ++j) twiddle(j * p, n, tw[p] + 2 * (j - 1));
}

struct Engine {
    RealFftTables tables{};
    void (*kernel)(double*, const RealFftTables&) = nullptr;
    bool has_avx2 = false;
};

// Constant-initialised, so no start-up code can overwrite what a first use has built.
constinit Engine g_engine;
std::once_flag g_once;

void build() {
    RealFftTables& t = g_engine.tables;
    fill_pass(t.pass128, 128);
    fill_pass(t.pass32, 32);
    constexpr int lane_seq[4] = {0, 2, 1, 3};
    for (int k = 0; k < 128; ++k)
        for (int l = 0; l < 4; ++l) {
            double w[2];
            twiddle(lane_seq[l] * k, 512, w);
            t.join_re[k][l] = w[0];
            t.join_im[k][l] = w[1];
        }
    for (int k = 0; k < 256; ++k) {
        double w[2];
        twiddle(k, 1024, w);
        t.post_c[k] = 0.5 * w[0];
        t.post_s[k] = -0.5 * w[1];
    }
    __builtin_cpu_init();
    g_engine.has_avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    g_engine.kernel = g_engine.has_avx2 ? detail::real_fft_avx2 : detail::real_fft_portable;
}

const Engine& engine() {
    std::call_once(g_once, build);
    return g_engine;
}

}  // namespace

void real_fft_forward(double* a) {
    const Engine& e = engine();
    e.kernel(a, e.tables);
}

namespace detail {

bool real_fft_forward_on(RealFftPath path, double* a) {
    const Engine& e = engine();
    switch (path) {
        case RealFftPath::portable:
            real_fft_portable(a, e.tables);
            return true;
        case RealFftPath::avx2:
            if (!e.has_avx2) return false;
            real_fft_avx2(a, e.tables);
            return true;
    }
    return false;
}

}  // namespace detail
}  // namespace tempoprobe
