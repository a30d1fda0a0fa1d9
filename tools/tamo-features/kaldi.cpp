// SPDX-License-Identifier: Apache-2.0
#include "writers.hpp"

namespace tamo_features {

// Prints one Kaldi text archive entry, a line per row; the bracket closes the last row, or the
// header line without rows.
void write_kaldi(std::ostream &out, const FeatureMatrix &m, const WriteOptions &opt) {
    out << opt.utterance << "  [";
    for (std::size_t i = 0; i < m.rows(); ++i) {
        out << "\n ";
        for (int k = 0; k < m.dim; ++k) out << ' ' << format_value(m.row(i)[k], opt.raw);
        out << ' ';
    }
    out << (m.rows() ? "]\n" : " ]\n");
}

}  // namespace tamo_features
