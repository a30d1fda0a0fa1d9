// SPDX-License-Identifier: Apache-2.0
// The library's feature stream over a whole input: one context and one work
// block per extractor, reused for every input it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "matrix.hpp"

namespace tamo_features {

struct Extraction {
    FeatureMatrix features;
    std::size_t padding = 0;        // zeros added to complete the last block
    std::int64_t onset_block = -1;  // block that opened the onset gate, -1 if none did
};

class Extractor {
public:
    // 39-value vectors with differences when DELTA_DELTA, else the 13 cepstra;
    // THRESHOLD is the onset gate's level in Q13.
    Extractor(bool delta_delta, std::int32_t threshold);
    ~Extractor();
    Extractor(const Extractor &) = delete;
    Extractor &operator=(const Extractor &) = delete;

    // Zeroes the work block, starts a stream and feeds it SAMPLES (16 kHz mono)
    // in 160-sample blocks, the last one padded with zeros.
    Extraction run(std::span<const std::int16_t> samples);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tamo_features
