// SPDX-License-Identifier: Apache-2.0
// The library's report of what the feature stream's arithmetic did
// (FeatureReport), as JSON, and summed over files; shared by tamo-features
// --report and the Python package's mfcc(..., report=True).
#pragma once

#include <nlohmann/json.hpp>

#include "tamo/features.h"

namespace tamo::tool {

// One report: blocks, gate, frames, the input's peak and peak histogram,
// and per stage the values that saturated or wrapped.
nlohmann::ordered_json feature_report_json(const FeatureReport &report);

// Adds the counts of ONE to TOTAL (the peak is the larger one); the
// difference history is not carried over.
void add_feature_report(FeatureReport &total, const FeatureReport &one);

}  // namespace tamo::tool
