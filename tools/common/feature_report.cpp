// SPDX-License-Identifier: Apache-2.0
#include "feature_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace tamo::tool {
namespace {

using json = nlohmann::ordered_json;

// c1..c12, c0: the order of the vector's 13 columns.
std::string coefficient_name(int k) { return k < 12 ? "c" + std::to_string(k + 1) : "c0"; }

// Taking the array by reference to exactly 13 elements makes the compiler reject a shorter or
// longer one. ordered_json keeps insertion order, so the keys come out as c1 to c12 with c0 last.
json by_coefficient(const std::uint64_t (&counts)[13]) {
    json out = json::object();
    for (int k = 0; k < 13; ++k) out[coefficient_name(k)] = counts[k];
    return out;
}

std::uint64_t sum(const std::uint64_t (&counts)[13]) {
    std::uint64_t s = 0;
    for (const std::uint64_t c : counts) s += c;
    return s;
}

// 20 log10(peak / 32768), null for silence.
json dbfs(std::uint64_t peak) {
    // The logarithm of zero is minus infinity, which JSON cannot hold as a number.
    if (peak == 0) return nullptr;
    // Scaling by 2000 and dividing by 100 after rounding keeps two decimals: a peak of 16384 gives
    // -6.02, and 32768 gives 0.
    return std::round(2000.0 * std::log10(static_cast<double>(peak) / 32768.0)) / 100.0;
}

}  // namespace

json feature_report_json(const FeatureReport &r) {
    json histogram = json::array();
    for (int b = 0; b <= 16; ++b) {
        // Bin 0 holds only a peak of 0; bin b covers 2^(b-1) up to but excluding 2^b. So bin 15 is
        // 16384 to 32767, and bin 16 starts at 32768, the full-scale value in dbfs.
        const std::uint64_t from = b == 0 ? 0 : std::uint64_t{1} << (b - 1);
        const std::uint64_t below = b == 0 ? 1 : std::uint64_t{1} << b;
        histogram.push_back({{"peak_from", from}, {"peak_below", below}, {"dbfs_from", dbfs(from)},
                             {"blocks", r.peak_histogram[b]}});
    }
    // Nested braces whose elements are all pairs led by a string become JSON objects. The wrapped
    // totals are summed from the same arrays as the per-coefficient entries, so the two agree.
    return {{"blocks", r.blocks},
            {"gated_blocks", r.gated_blocks},
            {"frames", r.frames},
            {"vectors", r.vectors},
            {"signal", {{"peak", r.peak}, {"peak_dbfs", dbfs(r.peak)}, {"peak_histogram", histogram}}},
            {"saturated",
             {{"power", r.power_saturated},
              {"magnitudes", r.magnitudes_clamped},
              {"bands", r.bands_saturated},
              {"dct", r.dct_saturated},
              {"lifter", r.lifter_saturated},
              {"c0", r.c0_saturated}}},
            {"wrapped",
             {{"deltas", sum(r.deltas_wrapped)},
              {"delta_deltas", sum(r.delta_deltas_wrapped)},
              {"deltas_by_coefficient", by_coefficient(r.deltas_wrapped)},
              {"delta_deltas_by_coefficient", by_coefficient(r.delta_deltas_wrapped)}}}};
}

// Accumulates in place, so TOTAL must start with zeroed counts before the first file is added.
void add_feature_report(FeatureReport &total, const FeatureReport &one) {
    total.blocks += one.blocks;
    total.gated_blocks += one.gated_blocks;
    total.frames += one.frames;
    total.vectors += one.vectors;
    total.peak = std::max(total.peak, one.peak);
    // Bin edges are fixed, so histograms of different files add bin by bin.
    for (int b = 0; b <= 16; ++b) total.peak_histogram[b] += one.peak_histogram[b];
    total.power_saturated += one.power_saturated;
    total.magnitudes_clamped += one.magnitudes_clamped;
    total.bands_saturated += one.bands_saturated;
    total.dct_saturated += one.dct_saturated;
    total.lifter_saturated += one.lifter_saturated;
    total.c0_saturated += one.c0_saturated;
    for (int k = 0; k < 13; ++k) {
        total.deltas_wrapped[k] += one.deltas_wrapped[k];
        total.delta_deltas_wrapped[k] += one.delta_deltas_wrapped[k];
    }
}

}  // namespace tamo::tool
