// The frame transform's arithmetic, written once on 4-wide double vectors and compiled twice:
// real_fft.cpp builds it for the baseline instruction set (each vector a pair of SSE2
// registers), real_fft_avx2.cpp for AVX2+FMA. Everything here except the table layout
// has internal linkage, so the two builds never stand in for each other at link time. This
// header must not pull in library headers: their inline functions would be emitted with AVX
// instructions by the AVX2 build and could be picked by the linker for everyone.
//
// Method. The 1024 reals are 512 complex values z[j] = a[2j] + i a[2j+1]. Lane r of vector e
// holds z[4e + r], so the four lanes are four interleaved 128-point sequences; their 128-point
// transforms run side by side with plain vector arithmetic (Stockham radix-4, radix-4,
// radix-8, no bit reversal). One cross-lane radix-4 step joins them into the 512-point
// transform Z, and the real post-step turns Z into the spectrum of the 1024 reals.
#pragma once

namespace tempoprobe::detail {

// Read-only after set-up; shared by both builds of the kernel.
struct RealFftTables {
    // Stockham radix-4 passes: per butterfly p, w^p, w^2p, w^3p as (re, im) pairs.
    double pass128[32][6];  // w = exp(-2 pi i / 128)
    double pass32[8][6];    // w = exp(-2 pi i / 32)
    // Cross-lane step: per 128-point bin k, lane l gets exp(-2 pi i r(l) k / 512), where
    // r(l) = 0, 2, 1, 3 is the sequence lane l carries (see load_interleaved).
    alignas(32) double join_re[128][4];
    alignas(32) double join_im[128][4];
    // Real post-step: 0.5 cos(pi k / 512) and 0.5 sin(pi k / 512), k = 0..255.
    alignas(32) double post_c[256];
    alignas(32) double post_s[256];
};

void real_fft_portable(double* a, const RealFftTables& t);
void real_fft_avx2(double* a, const RealFftTables& t);

namespace {

#define TEMPOPROBE_INLINE inline __attribute__((always_inline))
#define TEMPOPROBE_LAMBDA_INLINE __attribute__((always_inline))

// The vector layer: four doubles, with the few lane moves the kernel needs. With AVX it is one
// register; otherwise a pair of SSE2 registers, so every move stays a native SSE2 shuffle
// (the compiler's own splitting of 32-byte shuffles goes through memory and is slower than
// scalar code).
#if defined(__AVX2__) && defined(__FMA__)

typedef double v4d __attribute__((vector_size(32), __may_alias__));
typedef double v4du __attribute__((vector_size(32), __may_alias__, aligned(8)));

TEMPOPROBE_INLINE v4d ld(const double* p) {
    return *reinterpret_cast<const v4d*>(p);
}
TEMPOPROBE_INLINE v4d ldu(const double* p) {
    return *reinterpret_cast<const v4du*>(p);
}
TEMPOPROBE_INLINE void st(double* p, v4d v) {
    *reinterpret_cast<v4d*>(p) = v;
}
TEMPOPROBE_INLINE void stu(double* p, v4d v) {
    *reinterpret_cast<v4du*>(p) = v;
}
TEMPOPROBE_INLINE v4d bc(double x) {
    return v4d{x, x, x, x};
}

// (x0, y0, x2, y2) and (x1, y1, x3, y3).
TEMPOPROBE_INLINE v4d unpack_lo(v4d x, v4d y) {
    return __builtin_shufflevector(x, y, 0, 4, 2, 6);
}
TEMPOPROBE_INLINE v4d unpack_hi(v4d x, v4d y) {
    return __builtin_shufflevector(x, y, 1, 5, 3, 7);
}
// (x0, x1, y0, y1) and (x2, x3, y2, y3).
TEMPOPROBE_INLINE v4d low_halves(v4d x, v4d y) {
    return __builtin_shufflevector(x, y, 0, 1, 4, 5);
}
TEMPOPROBE_INLINE v4d high_halves(v4d x, v4d y) {
    return __builtin_shufflevector(x, y, 2, 3, 6, 7);
}
TEMPOPROBE_INLINE v4d reversed(v4d x) {
    return __builtin_shufflevector(x, x, 3, 2, 1, 0);
}

#else

typedef double v2d __attribute__((vector_size(16), __may_alias__));
typedef double v2du __attribute__((vector_size(16), __may_alias__, aligned(8)));

struct v4d {
    v2d lo, hi;
};

TEMPOPROBE_INLINE v4d operator+(v4d x, v4d y) {
    return {x.lo + y.lo, x.hi + y.hi};
}
TEMPOPROBE_INLINE v4d operator-(v4d x, v4d y) {
    return {x.lo - y.lo, x.hi - y.hi};
}
TEMPOPROBE_INLINE v4d operator*(v4d x, v4d y) {
    return {x.lo * y.lo, x.hi * y.hi};
}
TEMPOPROBE_INLINE v4d operator-(v4d x) {
    return {-x.lo, -x.hi};
}

TEMPOPROBE_INLINE v4d ld(const double* p) {
    return {*reinterpret_cast<const v2d*>(p), *reinterpret_cast<const v2d*>(p + 2)};
}
TEMPOPROBE_INLINE v4d ldu(const double* p) {
    return {*reinterpret_cast<const v2du*>(p), *reinterpret_cast<const v2du*>(p + 2)};
}
TEMPOPROBE_INLINE void st(double* p, v4d v) {
    *reinterpret_cast<v2d*>(p) = v.lo;
    *reinterpret_cast<v2d*>(p + 2) = v.hi;
}
TEMPOPROBE_INLINE void stu(double* p, v4d v) {
    *reinterpret_cast<v2du*>(p) = v.lo;
    *reinterpret_cast<v2du*>(p + 2) = v.hi;
}
TEMPOPROBE_INLINE v4d bc(double x) {
    return {v2d{x, x}, v2d{x, x}};
}

TEMPOPROBE_INLINE v4d unpack_lo(v4d x, v4d y) {
    return {__builtin_shufflevector(x.lo, y.lo, 0, 2), __builtin_shufflevector(x.hi, y.hi, 0, 2)};
}
TEMPOPROBE_INLINE v4d unpack_hi(v4d x, v4d y) {
    return {__builtin_shufflevector(x.lo, y.lo, 1, 3), __builtin_shufflevector(x.hi, y.hi, 1, 3)};
}
TEMPOPROBE_INLINE v4d low_halves(v4d x, v4d y) {
    return {x.lo, y.lo};
}
TEMPOPROBE_INLINE v4d high_halves(v4d x, v4d y) {
    return {x.hi, y.hi};
}
TEMPOPROBE_INLINE v4d reversed(v4d x) {
    return {__builtin_shufflevector(x.hi, x.hi, 1, 0), __builtin_shufflevector(x.lo, x.lo, 1, 0)};
}

#endif

struct CV {
    v4d re, im;
};

// Scratch and intermediate buffers are planar: real parts of the 128 vectors first, then the
// imaginary parts.
constexpr int kIm = 512;

TEMPOPROBE_INLINE CV ldc(const double* buf, int e) {
    return {ld(buf + 4 * e), ld(buf + kIm + 4 * e)};
}
TEMPOPROBE_INLINE void stc(double* buf, int e, CV v) {
    st(buf + 4 * e, v.re);
    st(buf + kIm + 4 * e, v.im);
}

TEMPOPROBE_INLINE CV operator+(CV x, CV y) {
    return {x.re + y.re, x.im + y.im};
}
TEMPOPROBE_INLINE CV operator-(CV x, CV y) {
    return {x.re - y.re, x.im - y.im};
}
TEMPOPROBE_INLINE CV operator*(CV x, CV w) {
    return {x.re * w.re - x.im * w.im, x.re * w.im + x.im * w.re};
}
TEMPOPROBE_INLINE CV mul_neg_i(CV x) {
    return {x.im, -x.re};
}  // x * -i

TEMPOPROBE_INLINE CV broadcast(const double* re_im) {
    return {bc(re_im[0]), bc(re_im[1])};
}

// Complex values 4e..4e+3 of the interleaved input. The unpack leaves the lanes in the order
// 0, 2, 1, 3; the lanes are independent until the cross-lane step, which accounts for it.
TEMPOPROBE_INLINE CV load_interleaved(const double* a, int e) {
    v4d lo = ldu(a + 8 * e), hi = ldu(a + 8 * e + 4);
    return {unpack_lo(lo, hi), unpack_hi(lo, hi)};
}

// One Stockham decimation-in-frequency radix-4 pass: length n sub-transforms at stride s.
template <int N, int S, class Load>
TEMPOPROBE_INLINE void radix4_pass(Load load, double* y, const double (*tw)[6]) {
    constexpr int M = N / 4;
    for (int p = 0; p < M; ++p) {
        CV w1 = broadcast(tw[p]), w2 = broadcast(tw[p] + 2), w3 = broadcast(tw[p] + 4);
        for (int q = 0; q < S; ++q) {
            CV a = load(q + S * p), b = load(q + S * (p + M));
            CV c = load(q + S * (p + 2 * M)), d = load(q + S * (p + 3 * M));
            CV apc = a + c, amc = a - c, bpd = b + d, jbmd = mul_neg_i(b - d);
            stc(y, q + S * (4 * p), apc + bpd);
            stc(y, q + S * (4 * p + 1), (amc + jbmd) * w1);
            stc(y, q + S * (4 * p + 2), (apc - bpd) * w2);
            stc(y, q + S * (4 * p + 3), (amc - jbmd) * w3);
        }
    }
}

// Last Stockham pass: 8-point transforms at stride s, no outer twiddles.
template <int S>
TEMPOPROBE_INLINE void radix8_last(const double* x, double* y) {
    constexpr double h = 0.70710678118654752440;  // 1 / sqrt(2)
    const v4d vh = bc(h);
    for (int q = 0; q < S; ++q) {
        CV x0 = ldc(x, q), x1 = ldc(x, q + S), x2 = ldc(x, q + 2 * S), x3 = ldc(x, q + 3 * S);
        CV x4 = ldc(x, q + 4 * S), x5 = ldc(x, q + 5 * S), x6 = ldc(x, q + 6 * S);
        CV x7 = ldc(x, q + 7 * S);
        // Even half: 4-point transform of x0, x2, x4, x6.
        CV e02 = x0 + x4, e13 = x0 - x4, e2 = x2 + x6, e3 = mul_neg_i(x2 - x6);
        CV E0 = e02 + e2, E2 = e02 - e2, E1 = e13 + e3, E3 = e13 - e3;
        // Odd half: 4-point transform of x1, x3, x5, x7.
        CV o02 = x1 + x5, o13 = x1 - x5, o2 = x3 + x7, o3 = mul_neg_i(x3 - x7);
        CV O0 = o02 + o2, O2 = o02 - o2, O1 = o13 + o3, O3 = o13 - o3;
        // Twiddles exp(-i pi k / 4) on the odd half.
        CV t1 = {(O1.re + O1.im) * vh, (O1.im - O1.re) * vh};
        CV t2 = mul_neg_i(O2);
        CV t3 = {(O3.im - O3.re) * vh, -(O3.re + O3.im) * vh};
        stc(y, q, E0 + O0);
        stc(y, q + S, E1 + t1);
        stc(y, q + 2 * S, E2 + t2);
        stc(y, q + 3 * S, E3 + t3);
        stc(y, q + 4 * S, E0 - O0);
        stc(y, q + 5 * S, E1 - t1);
        stc(y, q + 6 * S, E2 - t2);
        stc(y, q + 7 * S, E3 - t3);
    }
}

// 4x4 transpose of doubles held in four vectors.
TEMPOPROBE_INLINE void transpose4(v4d& v0, v4d& v1, v4d& v2, v4d& v3) {
    v4d t0 = unpack_lo(v0, v1), t1 = unpack_hi(v0, v1);
    v4d t2 = unpack_lo(v2, v3), t3 = unpack_hi(v2, v3);
    v0 = low_halves(t0, t2);
    v1 = low_halves(t1, t3);
    v2 = high_halves(t0, t2);
    v3 = high_halves(t1, t3);
}

// Joins the four 128-point transforms (lane l of vector k: Y_r(l)[k]) into the 512-point
// transform X[k + 128 q] = sum_r exp(-2 pi i r k / 512) (-i)^(r q) Y_r[k], in natural order.
TEMPOPROBE_INLINE void join_lanes(const double* x, double* y, const RealFftTables& t) {
    for (int g = 0; g < 32; ++g) {
        const int k = 4 * g;
        CV z0 = ldc(x, k) * CV{ld(t.join_re[k]), ld(t.join_im[k])};
        CV z2 = ldc(x, k + 1) * CV{ld(t.join_re[k + 1]), ld(t.join_im[k + 1])};
        CV z1 = ldc(x, k + 2) * CV{ld(t.join_re[k + 2]), ld(t.join_im[k + 2])};
        CV z3 = ldc(x, k + 3) * CV{ld(t.join_re[k + 3]), ld(t.join_im[k + 3])};
        // After the transposes, lane l of the four vectors has become vector l: Z_r(l) for
        // bins 4g..4g+3, with r(l) = 0, 2, 1, 3.
        transpose4(z0.re, z2.re, z1.re, z3.re);
        transpose4(z0.im, z2.im, z1.im, z3.im);
        CV s02 = z0 + z2, d02 = z0 - z2, s13 = z1 + z3, d13 = mul_neg_i(z1 - z3);
        stc(y, g, s02 + s13);
        stc(y, g + 32, d02 + d13);
        stc(y, g + 64, s02 - s13);
        stc(y, g + 96, d02 - d13);
    }
}

// Output pair (k, 512 - k) of the real post-step from Z[k] and Z[512 - k]: the scalar form of
// real_post's vector loop, for the few bins that loop leaves out.
TEMPOPROBE_INLINE void post_scalar(const double* z, double* a, int k, const RealFftTables& t) {
    int m = 512 - k;
    double A = z[k] + z[m], B = z[kIm + k] - z[kIm + m];
    double C = z[kIm + k] + z[kIm + m], D = z[k] - z[m];
    double c = t.post_c[k], s = t.post_s[k];
    double P = c * D + s * C, Q = c * C - s * D;
    a[2 * k] = 0.5 * A + Q;
    a[2 * k + 1] = P - 0.5 * B;
    a[2 * m] = 0.5 * A - Q;
    a[2 * m + 1] = P + 0.5 * B;
}

// Real post-step from the planar 512-point transform z into the packed spectrum a.
// With E = (Z[k] + conj Z[512-k]) / 2, O = (Z[k] - conj Z[512-k]) / 2i, w = exp(-pi i k / 512):
// F[k] = E + w O and F[512-k] = conj(E - w O); the packing stores R = Re F and I = -Im F.
TEMPOPROBE_INLINE void real_post(const double* z, double* a, const RealFftTables& t) {
    const v4d half = bc(0.5);
    for (int v = 1; v < 64; ++v) {
        int k = 4 * v, m = 509 - 4 * v;  // bins k..k+3 pair with 512-k..509-k
        v4d kre = ld(z + k), kim = ld(z + kIm + k);
        v4d mre = ldu(z + m), mim = ldu(z + kIm + m);
        mre = reversed(mre);
        mim = reversed(mim);
        v4d A = kre + mre, B = kim - mim, C = kim + mim, D = kre - mre;
        v4d c = ld(t.post_c + k), s = ld(t.post_s + k);
        v4d P = c * D + s * C, Q = c * C - s * D;
        v4d hA = half * A, hB = half * B;
        v4d ore = hA + Q, oim = P - hB;  // bins k..k+3
        v4d rre = hA - Q, rim = P + hB;  // bins 512-k down to 509-k
        v4d lo = unpack_lo(ore, oim), hi = unpack_hi(ore, oim);
        stu(a + 2 * k, low_halves(lo, hi));
        stu(a + 2 * k + 4, high_halves(lo, hi));
        lo = unpack_lo(rre, rim);
        hi = unpack_hi(rre, rim);
        stu(a + 2 * m, high_halves(hi, lo));
        stu(a + 2 * m + 4, low_halves(hi, lo));
    }
    for (int k = 1; k < 4; ++k) post_scalar(z, a, k, t);
    a[512] = z[256];
    a[513] = z[kIm + 256];
    a[0] = z[0] + z[kIm];
    a[1] = z[0] - z[kIm];
}

TEMPOPROBE_INLINE void real_fft_kernel(double* a, const RealFftTables& t) {
    alignas(32) double s0[1024];
    alignas(32) double s1[1024];
    radix4_pass<128, 1>([a](int e) TEMPOPROBE_LAMBDA_INLINE { return load_interleaved(a, e); }, s0,
                        t.pass128);
    radix4_pass<32, 4>([&s0](int e) TEMPOPROBE_LAMBDA_INLINE { return ldc(s0, e); }, s1, t.pass32);
    radix8_last<16>(s1, s0);
    join_lanes(s0, s1, t);
    real_post(s1, a, t);
}

}  // namespace
}  // namespace tempoprobe::detail
