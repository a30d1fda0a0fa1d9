// SPDX-License-Identifier: Apache-2.0
#include "writers.hpp"

#include <bit>
#include <cstdint>
#include <string>

namespace tamo_features {

void write_npy(std::ostream &out, const FeatureMatrix &m, const WriteOptions &opt) {
    std::string dict = std::string("{'descr': '") + (opt.raw ? "<i2" : "<f4") +
                       "', 'fortran_order': False, 'shape': (" + std::to_string(m.rows()) + ", " +
                       std::to_string(m.dim) + "), }";
    // Magic, version and length take 10 bytes; the header ends with '\n' and
    // pads the whole to a multiple of 64 bytes.
    const std::size_t unpadded = 10 + dict.size() + 1;
    dict.append((64 - unpadded % 64) % 64, ' ');
    dict += '\n';
    out.write("\x93NUMPY\x01\x00", 8);
    put_le(out, static_cast<std::uint16_t>(dict.size()));
    out << dict;
    for (std::int16_t v : m.q8) {
        if (opt.raw)
            put_le(out, static_cast<std::uint16_t>(v));
        else
            put_le(out, std::bit_cast<std::uint32_t>(natural(v)));
    }
}

}  // namespace tamo_features
