// SPDX-License-Identifier: Apache-2.0
// Double-precision reference transforms for accuracy tests.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace tamo::test {

using cplx = std::complex<double>;

// X[k] = scale * sum x[n] exp(sign * j 2 pi k n / N), sign -1 forward,
// +1 inverse; O(N^2) with exactly reduced angles (k n mod N).
std::vector<cplx> dft(const std::vector<cplx> &x, int sign = -1, double scale = 1.0);

// Bins 0..N/2 of the forward DFT of N real samples.
std::vector<cplx> real_dft(const std::vector<double> &x);

// Largest |a[k] - b[k]| and largest |b[k]| over all k.
double max_abs_diff(const std::vector<cplx> &a, const std::vector<cplx> &b);
double max_abs(const std::vector<cplx> &a);

}  // namespace tamo::test
