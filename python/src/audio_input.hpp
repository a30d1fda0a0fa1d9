// SPDX-License-Identifier: Apache-2.0
// Signals handed to the feature stream: NumPy samples (or anything NumPy
// reads: __array__, the buffer protocol, DLPack), or audio files, brought to
// 16 kHz mono int16 by the audio component tamo-features uses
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

// Samples checked with the GIL, converted without it: int16 (Q15), other
// integers whose values fit int16, or float in [-1, 1] (float64 read as
// float32, as the tool reads float samples; `scale` multiplies floats
// first). Float samples outside [-1, 1] and NaN are refused, naming the
// peak and the fix.
struct Samples {
    py::array array;  // C-contiguous int16 or float32
    bool is_float = false;
    const void *at(std::size_t offset) const {
        return static_cast<const char *>(array.data()) + offset * (is_float ? 4 : 2);
    }
};
Samples samples_arg(py::handle obj, const char *name, py::handle scale);

// The layout of (n,) or (n, channels) samples. A 2-D array whose first axis
// is the shorter one and at most 8 long reads as channels first, and is
// refused asking for (samples, channels).
int channels_of(const py::array &a, const char *name);

// One signal ready to stream without the GIL: COUNT values (frames times
// channels) from DATA.
struct SignalSource {
    const void *data;
    std::size_t count;
    bool is_float;
    int rate, channels, channel;
};
SignalSource signal_source(const Samples &s, long long sample_rate, long long channel);

// Hands the signal to sink as the stream's 16 kHz mono int16 signal, about
// a second at a time. Needs no GIL.
void stream_signal(const SignalSource &source, const Sink &sink);

// A conversion fed piece by piece (FeatureStream.push): the same result as
// stream_signal on the whole. The sample kind (integer or float) is
// fixed by the first piece.
class PieceConverter {
public:
    PieceConverter(long long sample_rate, long long channels);
    // With the GIL: checks the samples (n,) or (n, channels).
    Samples prepare(py::handle samples, py::handle scale) const;
    // Without the GIL: appends the 16 kHz samples these frames complete.
    void push(const Samples &piece, Signal &out);
    void finish(Signal &out);
    // Forgets the samples held and the kind: a fresh conversion.
    void reset();

private:
    int rate_, channels_;
    char kind_ = 0;  // 'i' or 'f' once the first piece came
    std::unique_ptr<tamo::tool::Converter> converter_;
};

}  // namespace tamo_py
