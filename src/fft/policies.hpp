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

#define TAMO_FFT_POLICIES(X)                                                                  \
    /* the 32x16 vector kernels: fft32x16, the real forms, the front end */                  \
    X(SaturatingQ31x16, Saturating<Lanes32>, Dir::forward, RoundedQ31x15Product)            \
    /* ifft32x16, scaled by 1/N */                                                           \
    X(AveragingInverseQ31x16, Averaging<Lanes32>, Dir::inverse, RoundedQ31x15Product)       \
    /* c32 data: sfft16x16 and cmplxfft average, fft16x16 saturates */                       \
    X(AveragingQ15, Averaging<Lanes16>, Dir::forward, Q15Product)                           \
    X(SaturatingQ15, Saturating<Lanes16>, Dir::forward, Q15Product)                         \
    /* the ifft..._c32 butterflies average; cmplxifft saturates */                           \
    X(AveragingInverseQ15, Averaging<Lanes16>, Dir::inverse, Q15Product)                    \
    X(SaturatingInverseQ15, Saturating<Lanes16>, Dir::inverse, Q15Product)                  \
    /* c64 data, single-rounding Q15 products: the 32x16 complex family */                   \
    X(SaturatingCmult32x16, Saturating<Lanes32>, Dir::forward, Cmult32x16Product)           \
    X(AveragingCmult32x16, Averaging<Lanes32>, Dir::forward, Cmult32x16Product)             \
    X(SaturatingInverseCmult32x16, Saturating<Lanes32>, Dir::inverse, Cmult32x16Product)    \
    X(AveragingInverseCmult32x16, Averaging<Lanes32>, Dir::inverse, Cmult32x16Product)      \
    /* c64 data, Q31 products: the 32x32 family */                                           \
    X(SaturatingCmult32x32, Saturating<Lanes32>, Dir::forward, Cmult32x32Product)           \
    X(AveragingInverseCmult32x32, Averaging<Lanes32>, Dir::inverse, Cmult32x32Product)

#define TAMO_FFT_SPLITS(X)                                                                    \
    /* the front end: full-scale sums, halving after the product */                          \
    X(Saturating<Lanes32>, Averaging<Lanes32>, RoundedQ31x15Product, Dir::forward)          \
    /* rfft and rifft */                                                                     \
    X(Averaging<Lanes32>, Saturating<Lanes32>, RoundedQ31x15Product, Dir::forward)          \
    X(Averaging<Lanes32>, Saturating<Lanes32>, RoundedQ31x15Product, Dir::inverse)          \
    /* the real wrappers of the families */                                                  \
    X(Averaging<Lanes32>, Saturating<Lanes32>, Cmult32x16Product, Dir::forward)             \
    X(Averaging<Lanes32>, Saturating<Lanes32>, Cmult32x16Product, Dir::inverse)             \
    X(Averaging<Lanes32>, Saturating<Lanes32>, Cmult32x32Product, Dir::forward)             \
    X(Averaging<Lanes32>, Saturating<Lanes32>, Cmult32x32Product, Dir::inverse)             \
    X(Averaging<Lanes16>, Saturating<Lanes16>, Q15Product, Dir::forward)                    \
    X(Averaging<Lanes16>, Saturating<Lanes16>, Q15Product, Dir::inverse)
