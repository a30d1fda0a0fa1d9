// SPDX-License-Identifier: Apache-2.0
#include "extractor.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tamo/features.h"

namespace tamo_features {

// Whole blocks handed to the library in one call at most (the reader's
// pieces are far smaller).
constexpr std::size_t kMaxBlocksPerCall = std::size_t{1} << 20;

struct Extractor::State {
    FeatureExtractionConfig config{};
    FeatureExtractionContext context{};
    std::vector<std::uint64_t> block;  // 8-byte aligned, as the buffers need
    std::int16_t held[kBlock];
    std::size_t held_count = 0;
    std::int64_t blocks = 0;  // fed since start
    std::int64_t onset = -1;
    std::int64_t accepted = 0;
    std::int64_t first_block = 0;  // frame start of the first vector
    std::size_t vectors = 0;
    std::size_t padding = 0;
    std::int64_t samples = 0;
    std::optional<FeatureReport> report;

    // A vector returned by the k-th accepted call (0-based) belongs to the
    // frame starting k-6 blocks after onset (differences look two frames
    // ahead, the first frame needs three blocks); a cepstra-only frame ends
    // with the block just handed in.
    std::int64_t lag() const { return config.deltaDeltaEnabled ? 6 : 2; }

    void one_block(const std::int16_t *samples, FeatureMatrix &out) {
        std::int16_t *vector = nullptr;
        std::int16_t reported[kWithDeltas];
        int rc = 0;
        if (report) {
            std::uint32_t count = 0;
            rc = static_cast<int>(FeatureExtraction_extract_feature_blocks_report(
                &context, samples, 1, reported, &count, &*report));
            if (rc == 0 && count == 0) rc = 2;
            vector = reported;
        } else {
            rc = static_cast<int>(FeatureExtraction_extract_feature(&context, samples, &vector));
        }
        if (onset < 0 && !context.awaitingOnset) onset = blocks;
        ++blocks;
        if (onset >= 0) ++accepted;
        if (rc == 0) {
            if (vectors == 0) first_block = onset + accepted - 1 - lag();
            if (out.q8.empty()) out.first_block = first_block + static_cast<std::int64_t>(vectors);
            out.q8.insert(out.q8.end(), vector, vector + out.dim);
            ++vectors;
        } else if (rc != 2) {
            throw std::logic_error("feature stream failed with code " + std::to_string(rc));
        }
    }

    // N blocks after the gate has opened, in one library call: every block
    // is accepted, and once the stream has warmed up each gives a vector, so
    // the first of COUNT vectors came from accepted call ACCEPTED - COUNT.
    void many_blocks(const std::int16_t *samples, std::size_t n, FeatureMatrix &out) {
        const std::size_t at = out.q8.size(), dim = static_cast<std::size_t>(out.dim);
        out.q8.resize(at + n * dim);
        std::uint32_t count = 0;
        const std::uint32_t rc =
            report
                ? FeatureExtraction_extract_feature_blocks_report(
                      &context, samples, static_cast<std::uint32_t>(n), out.q8.data() + at, &count, &*report)
                : FeatureExtraction_extract_feature_blocks(&context, samples, static_cast<std::uint32_t>(n),
                                                           out.q8.data() + at, &count);
        if (rc != 0) throw std::logic_error("feature stream failed with code " + std::to_string(rc));
        out.q8.resize(at + count * dim);
        blocks += static_cast<std::int64_t>(n);
        accepted += static_cast<std::int64_t>(n);
        if (count == 0) return;
        if (vectors == 0) first_block = onset + accepted - count - lag();
        if (at == 0) out.first_block = first_block + static_cast<std::int64_t>(vectors);
        vectors += count;
    }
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

int Extractor::dim() const { return state_->config.featureDimension; }
std::size_t Extractor::padding() const { return state_->padding; }
std::int64_t Extractor::onset_block() const { return state_->onset; }
std::size_t Extractor::vectors() const { return state_->vectors; }
std::int64_t Extractor::samples() const { return state_->samples; }

void Extractor::start() {
    State &s = *state_;
    std::fill(s.block.begin(), s.block.end(), 0);
    if (FeatureExtraction_init(&s.context, &s.config, s.block.data()) != 0)
        throw std::logic_error("feature stream init failed");
    s.held_count = 0;
    s.blocks = 0;
    s.onset = -1;
    s.accepted = 0;
    s.first_block = 0;
    s.vectors = 0;
    s.padding = 0;
    s.samples = 0;
    if (s.report) s.report.emplace();
}

void Extractor::start_open() {
    start();
    state_->context.awaitingOnset = 0;
    state_->onset = 0;
}

void Extractor::enable_report() { state_->report.emplace(); }
const FeatureReport *Extractor::report() const { return state_->report ? &*state_->report : nullptr; }

void Extractor::feed(std::span<const std::int16_t> samples, FeatureMatrix &out) {
    State &s = *state_;
    out.dim = s.config.featureDimension;
    out.q8.clear();
    out.first_block = s.first_block + static_cast<std::int64_t>(s.vectors);
    s.samples += static_cast<std::int64_t>(samples.size());
    if (s.held_count) {
        const std::size_t n = std::min(samples.size(), kBlock - s.held_count);
        std::copy_n(samples.data(), n, s.held + s.held_count);
        s.held_count += n;
        samples = samples.subspan(n);
        if (s.held_count < kBlock) return;
        s.one_block(s.held, out);
        s.held_count = 0;
    }
    // Block by block until the gate opens (its block is the onset), then the
    // rest of the whole blocks in one call.
    while (samples.size() >= kBlock && s.onset < 0) {
        s.one_block(samples.data(), out);
        samples = samples.subspan(kBlock);
    }
    if (const std::size_t n = std::min<std::size_t>(samples.size() / kBlock, kMaxBlocksPerCall); n > 0) {
        s.many_blocks(samples.data(), n, out);
        samples = samples.subspan(n * kBlock);
    }
    for (; samples.size() >= kBlock; samples = samples.subspan(kBlock)) s.one_block(samples.data(), out);
    std::copy(samples.begin(), samples.end(), s.held);
    s.held_count = samples.size();
}

void Extractor::finish(FeatureMatrix &out) {
    State &s = *state_;
    out.dim = s.config.featureDimension;
    out.q8.clear();
    out.first_block = s.first_block + static_cast<std::int64_t>(s.vectors);
    if (s.held_count) {
        s.padding = kBlock - s.held_count;
        std::fill(s.held + s.held_count, s.held + kBlock, 0);
        s.one_block(s.held, out);
        s.held_count = 0;
    }
    FeatureExtraction_stop(&s.context);
}

FeatureMatrix Extractor::run(std::span<const std::int16_t> samples) {
    start();
    FeatureMatrix all, piece;
    all.dim = dim();
    feed(samples, piece);
    all.q8 = piece.q8;
    all.first_block = piece.first_block;
    finish(piece);
    if (all.q8.empty()) all.first_block = piece.first_block;
    all.q8.insert(all.q8.end(), piece.q8.begin(), piece.q8.end());
    return all;
}

}  // namespace tamo_features
