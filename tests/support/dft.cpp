// SPDX-License-Identifier: Apache-2.0
#include "dft.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tamo::test {

// Evaluates the DFT sum directly from a table of n roots of unity; real_dft widens its input,
// calls dft and drops the upper bins, and the two maxima give the error and the peak size.
std::vector<cplx> dft(const std::vector<cplx> &x, int sign, double scale) {
    const std::size_t n = x.size();
    std::vector<cplx> unit(n);
    for (std::size_t i = 0; i < n; ++i)
        unit[i] = std::polar(1.0, sign * 2 * std::numbers::pi * double(i) / double(n));
    std::vector<cplx> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        cplx acc = 0;
        // Integer reduction keeps the index inside the table: n = 8, k = 3, i = 5 gives 15 % 8 =
        // 7.
        for (std::size_t i = 0; i < n; ++i) acc += x[i] * unit[k * i % n];
        out[k] = scale * acc;
    }
    return out;
}

std::vector<cplx> real_dft(const std::vector<double> &x) {
    std::vector<cplx> z(x.begin(), x.end());
    std::vector<cplx> full = dft(z);
    full.resize(x.size() / 2 + 1);
    return full;
}

double max_abs_diff(const std::vector<cplx> &a, const std::vector<cplx> &b) {
    double m = 0;
    // Elements past the shorter vector are not compared.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

double max_abs(const std::vector<cplx> &a) {
    double m = 0;
    for (const cplx &v : a) m = std::max(m, std::abs(v));
    return m;
}

}  // namespace tamo::test
