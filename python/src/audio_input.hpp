// SPDX-License-Identifier: Apache-2.0
// Signals handed to the feature stream: NumPy samples, or audio files,
// brought to 16 kHz mono int16 by the audio component tamo-features uses
// (tools/common/audio_stream.hpp), so both give the same samples.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "arrays.hpp"
#include "audio_stream.hpp"

namespace tamo_py {

using Signal = std::vector<std::int16_t>;

// A piece of the signal, and about how many samples the whole will have.
using Sink = std::function<void(std::span<const std::int16_t> piece, std::size_t expected)>;

// Hands samples at sample_rate, shape (n,) or (n, channels), int16 or float
// in [-1, 1] (float64 read as float32, as the tool reads float samples), to
// sink as the stream's 16 kHz mono int16 signal, about a second at a time,
// without the GIL; channel 0 mixes down, N > 0 takes channel N.
void stream_signal(py::handle samples, long long sample_rate, long long channel, const Sink &sink);

// A conversion fed piece by piece (FeatureStream.push): the same result as
// stream_signal on the whole. The sample kind (integer or float) is
// fixed by the first piece.
class PieceConverter {
public:
    // Checked samples, ready to be pushed without the GIL.
    struct Piece {
        py::array array;
        char kind = 'i';  // 'i' int16, 'f' float32
    };

    PieceConverter(long long sample_rate, long long channels);
    // With the GIL: checks and holds the samples.
    Piece prepare(py::handle samples) const;
    // Without the GIL: appends the 16 kHz samples these frames complete.
    void push(const Piece &piece, Signal &out);
    void finish(Signal &out);

private:
    int rate_, channels_;
    char kind_ = 0;  // 'i' or 'f' once the first piece came
    std::unique_ptr<tamo::tool::Converter> converter_;
};

}  // namespace tamo_py
