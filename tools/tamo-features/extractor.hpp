// SPDX-License-Identifier: Apache-2.0
// The library's feature stream over one input at a time, fed in pieces: one
// context and one work block per extractor, reused for every input it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "matrix.hpp"
#include "tamo/features.h"

namespace tamo_features {

class Extractor {
public:
    // 39-value vectors with differences when DELTA_DELTA, else the 13 cepstra;
    // THRESHOLD is the onset gate's level in Q13.
    Extractor(bool delta_delta, std::int32_t threshold);
    ~Extractor();
    Extractor(const Extractor &) = delete;
    Extractor &operator=(const Extractor &) = delete;

    int dim() const;
    // Zeroes the work block and starts a stream.
    void start();
    // Starts a stream whose onset gate is open from its first block: the
    // state a stream reaches once past its onset, for a piece of an input
    // fed from some blocks before the piece (frame and differences depend
    // on the last few blocks only).
    void start_open();
    // Feeds SAMPLES (16 kHz mono, any count) in 160-sample blocks, holding a
    // partial block for the next call. OUT receives the vectors returned
    // (replacing what it held); OUT.first_block is the first one's frame start.
    void feed(std::span<const std::int16_t> samples, FeatureMatrix &out);
    // Completes the held partial block with zeros, feeds it and stops the stream.
    void finish(FeatureMatrix &out);

    std::size_t padding() const;       // zeros added to complete the last block
    std::int64_t onset_block() const;  // block that opened the onset gate, -1 if none did
    std::size_t vectors() const;       // returned since start()
    std::int64_t samples() const;      // fed since start()

    // Counts what the arithmetic does (FeatureReport), from the next start() on.
    void enable_report();
    const FeatureReport *report() const;  // null unless enabled

    // The whole of SAMPLES at once.
    FeatureMatrix run(std::span<const std::int16_t> samples);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tamo_features
