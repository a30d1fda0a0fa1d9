// SPDX-License-Identifier: Apache-2.0
#include "writers.hpp"

namespace tamo_features {

// Writes a header line, then one line per matrix row with its time first, so an empty matrix gives
// the header alone; stream errors are left to the caller.
void write_csv(std::ostream &out, const FeatureMatrix &m, const WriteOptions &opt) {
    out << "time";
    for (int k = 0; k < m.dim; ++k) out << ',' << column_name(k);
    out << '\n';
    for (std::size_t i = 0; i < m.rows(); ++i) {
        out << format_centiseconds(m.centiseconds(i));
        for (int k = 0; k < m.dim; ++k) out << ',' << format_value(m.row(i)[k], opt.raw);
        out << '\n';
    }
}

}  // namespace tamo_features
