// Straightforward radix-2 transform; correct but unoptimised.
#include "real_fft.h"

#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>

namespace tempoprobe {
namespace {

constexpr int kN = kRealFftLength;
constexpr int kHalf = kN / 2;

struct Tables {
    std::complex<double> twiddle[kHalf];  // e^{-2 pi i k / 1024}
    int bitrev[kHalf];
};

Tables g_tables;
std::once_flag g_once;

void build_tables() {
    for (int k = 0; k < kHalf; ++k) {
        double ang = -2.0 * std::numbers::pi * k / kN;
        g_tables.twiddle[k] = {std::cos(ang), std::sin(ang)};
        int r = 0;
        for (int b = 0, v = k; b < 9; ++b, v >>= 1) r = (r << 1) | (v & 1);
        g_tables.bitrev[k] = r;
    }
}

}  // namespace

void real_fft_forward(double* a) {
    std::call_once(g_once, build_tables);
    auto* z = reinterpret_cast<std::complex<double>*>(a);
    for (int k = 0; k < kHalf; ++k)
        if (k < g_tables.bitrev[k]) std::swap(z[k], z[g_tables.bitrev[k]]);
    for (int len = 2; len <= kHalf; len <<= 1) {
        int stride = kN / len;  // twiddle table is for 1024 points
        for (int s = 0; s < kHalf; s += len)
            for (int j = 0; j < len / 2; ++j) {
                std::complex<double> w = g_tables.twiddle[j * stride];
                std::complex<double> u = z[s + j], v = z[s + j + len / 2] * w;
                z[s + j] = u + v;
                z[s + j + len / 2] = u - v;
            }
    }
    // Untangle the two interleaved real sequences.
    for (int k = 1; k < kHalf / 2 + 1; ++k) {
        int m = kHalf - k;
        std::complex<double> zk = z[k], zm = std::conj(z[m]);
        std::complex<double> even = 0.5 * (zk + zm);
        std::complex<double> odd = std::complex<double>(0, -0.5) * (zk - zm);
        std::complex<double> xk = even + g_tables.twiddle[k] * odd;
        std::complex<double> xm = std::conj(even - g_tables.twiddle[k] * odd);
        z[k] = std::conj(xk);  // I[k] = -Im(X[k])
        if (m != k) z[m] = std::conj(xm);
    }
    double r0 = a[0], i0 = a[1];
    a[0] = r0 + i0;
    a[1] = r0 - i0;
}

}  // namespace tempoprobe
