#pragma once

namespace tempoprobe {

// Number of real input values of the frame transform.
inline constexpr int kRealFftLength = 1024;

// Forward real DFT of 1024 doubles, in place, unscaled. Packing of the result:
//   a[0] = R[0], a[1] = R[512], a[2k] = R[k], a[2k+1] = I[k] for k = 1..511,
// where R[k] = sum x[j] cos(2 pi j k / 1024) and I[k] = sum x[j] sin(2 pi j k / 1024).
// Tables are built once per library on first use; thread-safe afterwards, no allocation.
void real_fft_forward(double* a);

namespace detail {

// The same transform on a chosen code path, so tests can cover each one. Returns false (and
// leaves a alone) when this processor cannot run that path.
enum class RealFftPath { portable, avx2 };
bool real_fft_forward_on(RealFftPath path, double* a);

}  // namespace detail

}  // namespace tempoprobe
