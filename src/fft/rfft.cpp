// Forward 32x16 vector kernels: fft32x16 and the real-input rfft.
#include "tamo/fft.h"

#include "fft/engine.hpp"

using namespace tamo::fft;

void fft32x16(const c64 *input, int32_t N, const c32 *twiddles, c64 *output) {
    transform<SaturatingQ31x16>(ConstElements<c64>{input}, N, twiddles, Elements<c64>{output}, Plan::B);
}

// The split halves before its product: E and F are the half-sum and
// half-difference of Z[k] and conj Z[M-k], and the bins E -/+ F W saturate.
void rfft(const int32_t *input, int32_t N, const c32 *twiddles, const c32 *split, c64 *output) {
    const int32_t m = N / 2;
    transform<SaturatingQ31x16>(ConstPairsOf32{input}, m, twiddles, Elements<c64>{output}, Plan::B);
    split_forward<Averaging<Lanes32>, Saturating<Lanes32>>(Elements<c64>{output}, m, split, 1,
                                                           Twiddle<RoundedQ31x15Product, Dir::forward>{});
}
