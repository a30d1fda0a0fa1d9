// SPDX-License-Identifier: Apache-2.0
// The one list of transform policies and of real-input split kernels.
//
// Every policy a transform of the library runs is named here, once, as
// (name, pairwise operations, direction, twiddle product). The list yields
// the policy aliases (below), the registered set that transform_on accepts
// (simd.hpp: an unlisted policy does not compile, so no transform can fall
// back to scalar unnoticed), the explicit instantiations of the AVX2
// kernels (avx2.cpp) and the type list the tests run every kernel over.
// Every listed policy has AVX2 kernels.
//
// The split list does the same for the pairs of the real-input splits and
// merges: (halving before the product, after it, product, direction).
#pragma once

#define TAMO_FFT_POLICIES(X)                                                         \
    /* round_each Q31 x Q15 products: fft32x16, its real forms, the front end */     \
    X(SaturatingRoundEach, Saturating<Lanes32>, Dir::forward, RoundEachProduct)      \
    /* ifft32x16, scaled by 1/N */                                                   \
    X(AveragingInverseRoundEach, Averaging<Lanes32>, Dir::inverse, RoundEachProduct) \
    /* c32 data: sfft16x16 and cmplxfft average, fft16x16 saturates */               \
    X(AveragingQ15, Averaging<Lanes16>, Dir::forward, Q15Product)                    \
    X(SaturatingQ15, Saturating<Lanes16>, Dir::forward, Q15Product)                  \
    /* the ifft..._c32 butterflies average; cmplxifft saturates */                   \
    X(AveragingInverseQ15, Averaging<Lanes16>, Dir::inverse, Q15Product)             \
    X(SaturatingInverseQ15, Saturating<Lanes16>, Dir::inverse, Q15Product)           \
    /* c64 data, round_sum Q31 x Q15 products: the 32x16 complex family */           \
    X(SaturatingRoundSum, Saturating<Lanes32>, Dir::forward, RoundSumProduct)        \
    X(AveragingRoundSum, Averaging<Lanes32>, Dir::forward, RoundSumProduct)          \
    X(SaturatingInverseRoundSum, Saturating<Lanes32>, Dir::inverse, RoundSumProduct) \
    X(AveragingInverseRoundSum, Averaging<Lanes32>, Dir::inverse, RoundSumProduct)   \
    /* c64 data, Q31 products: the 32x32 family */                                   \
    X(SaturatingQ31, Saturating<Lanes32>, Dir::forward, Q31Product)                  \
    X(AveragingInverseQ31, Averaging<Lanes32>, Dir::inverse, Q31Product)

#define TAMO_FFT_SPLITS(X)                                                     \
    /* the front end: full-scale sums, halving after the product */            \
    X(Saturating<Lanes32>, Averaging<Lanes32>, RoundEachProduct, Dir::forward) \
    /* rfft and rifft */                                                       \
    X(Averaging<Lanes32>, Saturating<Lanes32>, RoundEachProduct, Dir::forward) \
    X(Averaging<Lanes32>, Saturating<Lanes32>, RoundEachProduct, Dir::inverse) \
    /* the real wrappers of the families */                                    \
    X(Averaging<Lanes32>, Saturating<Lanes32>, RoundSumProduct, Dir::forward)  \
    X(Averaging<Lanes32>, Saturating<Lanes32>, RoundSumProduct, Dir::inverse)  \
    X(Averaging<Lanes32>, Saturating<Lanes32>, Q31Product, Dir::forward)       \
    X(Averaging<Lanes32>, Saturating<Lanes32>, Q31Product, Dir::inverse)       \
    X(Averaging<Lanes16>, Saturating<Lanes16>, Q15Product, Dir::forward)       \
    X(Averaging<Lanes16>, Saturating<Lanes16>, Q15Product, Dir::inverse)
