// SPDX-License-Identifier: Apache-2.0
#include "extractor.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "tamo/features.h"

namespace tamo_features {

struct Extractor::State {
    FeatureExtractionConfig config{};
    FeatureExtractionContext context{};
    std::vector<std::uint64_t> block;  // 8-byte aligned, as the buffers need
};

Extractor::Extractor(bool delta_delta, std::int32_t threshold) : state_(std::make_unique<State>()) {
    FeatureExtractionConfig &c = state_->config;
    c.frameShift = kBlock;
    c.frameLength = 3 * kBlock;
    c.featureDimension = delta_delta ? kWithDeltas : kCepstra;
    c.window = aHammingTableL16Q13;
    c.deltaDeltaEnabled = delta_delta ? 1 : 0;
    c.energyThreshold = threshold;
    std::uint32_t bytes = 0;
    if (FeatureExtraction_getTotalBufferSize(&c, &bytes) != 0)
        throw std::logic_error("feature buffer size query failed");
    state_->block.resize((bytes + 7) / 8);
}

Extractor::~Extractor() = default;

Extraction Extractor::run(std::span<const std::int16_t> samples) {
    State &s = *state_;
    std::fill(s.block.begin(), s.block.end(), 0);
    if (FeatureExtraction_init(&s.context, &s.config, s.block.data()) != 0)
        throw std::logic_error("feature stream init failed");

    const bool deltas = s.config.deltaDeltaEnabled != 0;
    // A vector returned by the k-th accepted call (0-based) belongs to the
    // frame starting k-6 blocks after onset (differences look two frames
    // ahead, the first frame needs three blocks); a cepstra-only frame ends
    // with the block just handed in.
    const std::int64_t lag = deltas ? 6 : 2;
    Extraction e;
    e.features.dim = s.config.featureDimension;
    const std::size_t blocks = (samples.size() + kBlock - 1) / kBlock;
    e.padding = blocks * kBlock - samples.size();
    std::int64_t accepted = 0;
    std::int16_t block[kBlock];
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t from = b * kBlock;
        const std::size_t n = std::min<std::size_t>(kBlock, samples.size() - from);
        std::copy_n(samples.data() + from, n, block);
        std::fill(block + n, block + kBlock, 0);
        std::int16_t *vector = nullptr;
        const int rc = FeatureExtraction_extract_feature(&s.context, block, &vector);
        if (e.onset_block < 0 && !s.context.awaitingOnset) e.onset_block = static_cast<std::int64_t>(b);
        if (e.onset_block >= 0) ++accepted;
        if (rc == 0) {
            if (e.features.q8.empty()) e.features.first_block = e.onset_block + accepted - 1 - lag;
            e.features.q8.insert(e.features.q8.end(), vector, vector + e.features.dim);
        } else if (rc != 2) {
            throw std::logic_error("feature stream failed with code " + std::to_string(rc));
        }
    }
    FeatureExtraction_stop(&s.context);
    return e;
}

}  // namespace tamo_features
