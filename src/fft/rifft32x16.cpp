// Inverse 32x16 vector kernels: ifft32x16 and the real-output rifft.
#include "tamo/fft.h"

#include "fft/engine.hpp"

using namespace tamo::fft;

void ifft32x16(const c64 *input, int32_t N, const c32 *twiddles, c64 *output) {
    transform<AveragingInverseQ31x16>(ConstElements<c64>{input}, N, twiddles, Elements<c64>{output}, Plan::B);
}

// The merge rebuilds the N/2-point spectrum of x[2n] + j x[2n+1] in place
// (halving, so the inverse transform's 1/(N/2) makes the total 1/N), then
// the inverse transform writes it out as interleaved real samples.
void rifft(c64 *input, int32_t N, const c32 *twiddles, const c32 *split, int32_t *output) {
    const int32_t m = N / 2;
    merge_inverse<Lanes32>(Elements<c64>{input}, m, split, 1, Twiddle<RoundedQ31x15Product, Dir::inverse>{});
    transform<AveragingInverseQ31x16>(ConstElements<c64>{input}, m, twiddles, PairsOf32{output}, Plan::B);
}
