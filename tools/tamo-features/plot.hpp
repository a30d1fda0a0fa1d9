// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <ostream>

#include "matrix.hpp"

namespace tamo_features {

// PNG heat map of the features over time: one panel for the 13 cepstra and,
// when present, one each for the first and second differences. Each row
// (c1 at the bottom of a panel up to c0 at its top) has its own colour
// scale, blue for negative through white to red for positive; the time axis
// is in seconds. Throws std::runtime_error if libpng fails.
void write_plot_png(std::ostream &out, const FeatureMatrix &m);

}  // namespace tamo_features
