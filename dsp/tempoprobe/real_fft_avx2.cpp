// The frame transform built for AVX2+FMA; chosen at run time by real_fft.cpp.
// Deliberately includes nothing but the kernel (see real_fft_kernel.h).
#include "real_fft_kernel.h"

namespace tempoprobe::detail {

void real_fft_avx2(double* a, const RealFftTables& t) {
    real_fft_kernel(a, t);
}

}  // namespace tempoprobe::detail
