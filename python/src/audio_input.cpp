// SPDX-License-Identifier: Apache-2.0
#include "audio_input.hpp"

#include "nogil.hpp"

#include <optional>
#include <string>

namespace tamo_py {
namespace {

int rate_arg(long long r) {
    if (r < tamo::tool::kMinRate || r > tamo::tool::kMaxRate)
        throw py::value_error("sample_rate = " + std::to_string(r) + ": expected " +
                              std::to_string(tamo::tool::kMinRate) + ".." +
                              std::to_string(tamo::tool::kMaxRate) + " Hz");
    return static_cast<int>(r);
}

// Frames as (n,) or (n, channels): the channel count.
int channels_of(const py::array &a, const char *name) {
    if (a.ndim() == 1) return 1;
    if (a.ndim() == 2 && a.shape(1) >= 1 && a.shape(1) <= tamo::tool::kMaxChannels)
        return static_cast<int>(a.shape(1));
    throw py::value_error(std::string(name) + ": expected (n,) or (n, channels) with 1.." +
                          std::to_string(tamo::tool::kMaxChannels) + " channels, got shape " + shape_text(a));
}

// The samples as int16 or float32 (float64 narrowed to float32), checked.
py::array samples_arg(py::handle obj, const char *name) {
    if (py::isinstance<py::array>(obj)) {
        py::array a = py::reinterpret_borrow<py::array>(obj);
        if (same_dtype<float>(a)) return as_array<float>(a, name);
        if (same_dtype<double>(a)) return as_array<float>(a.attr("astype")("float32"), name);
        if (same_dtype<std::int16_t>(a)) return as_array<std::int16_t>(a, name);
        throw py::type_error(std::string(name) +
                             ": expected int16 (Q15) or float32/float64 samples in [-1, 1], got " +
                             std::string(py::str(a.dtype())));
    }
    return as_array<std::int16_t>(obj, name);
}

}  // namespace

void stream_signal(py::handle samples, long long sample_rate, long long channel, const Sink &sink) {
    const int rate = rate_arg(sample_rate);
    py::array a = samples_arg(samples, "samples");
    const int channels = channels_of(a, "samples");
    if (channel < 0 || channel > channels)
        throw py::value_error("channel = " + std::to_string(channel) + ": the samples have " +
                              std::to_string(channels) + " channel(s)");
    const bool is_float = a.dtype().kind() == 'f';
    const auto n = static_cast<std::size_t>(a.size());
    const std::size_t expected =
        n / static_cast<std::size_t>(channels) * tamo::tool::kStreamRate / static_cast<std::size_t>(rate);
    tamo_py::NoGil nogil;
    if (!is_float && rate == tamo::tool::kStreamRate && channels == 1) {
        // The conversion is the identity here: the samples go to the stream as they are.
        const auto *x = static_cast<const std::int16_t *>(a.data());
        for (std::size_t at = 0; at < n; at += tamo::tool::kStreamRate)
            sink({x + at, std::min<std::size_t>(tamo::tool::kStreamRate, n - at)}, expected);
        return;
    }
    std::optional<tamo::tool::Converter> c;
    try {
        c.emplace(rate, channels, static_cast<int>(channel), is_float);
    } catch (const tamo::tool::InputError &e) {
        throw py::value_error(std::string("samples: ") + e.what());
    }
    // A second of frames at a time keeps the buffers in cache.
    const std::size_t piece = static_cast<std::size_t>(rate) * static_cast<std::size_t>(channels);
    Signal out;
    for (std::size_t at = 0; at < n; at += piece) {
        const std::size_t count = std::min(piece, n - at);
        out.clear();
        if (is_float)
            c->push_float({static_cast<const float *>(a.data()) + at, count}, out);
        else
            c->push_s16({static_cast<const std::int16_t *>(a.data()) + at, count}, out);
        sink(out, expected);
    }
    out.clear();
    c->finish(out);
    sink(out, expected);
}

PieceConverter::PieceConverter(long long sample_rate, long long channels) : rate_(rate_arg(sample_rate)) {
    if (channels < 1 || channels > tamo::tool::kMaxChannels)
        throw py::value_error("channels = " + std::to_string(channels) + ": expected 1.." +
                              std::to_string(tamo::tool::kMaxChannels));
    channels_ = static_cast<int>(channels);
}

PieceConverter::Piece PieceConverter::prepare(py::handle samples) const {
    Piece p;
    p.array = samples_arg(samples, "samples");
    if (channels_of(p.array, "samples") != channels_ || (channels_ > 1 && p.array.ndim() != 2))
        throw py::value_error("samples: the stream takes (n, " + std::to_string(channels_) +
                              ") frames, got shape " + shape_text(p.array));
    p.kind = p.array.dtype().kind() == 'f' ? 'f' : 'i';
    return p;
}

void PieceConverter::push(const Piece &p, Signal &out) {
    if (!converter_) {
        kind_ = p.kind;
        converter_ = std::make_unique<tamo::tool::Converter>(rate_, channels_, 0, p.kind == 'f');
    } else if (p.kind != kind_) {
        throw py::type_error(std::string("samples: this stream was started with ") +
                             (kind_ == 'f' ? "float" : "int16") + " samples; keep one kind");
    }
    const auto n = static_cast<std::size_t>(p.array.size());
    if (p.kind == 'f')
        converter_->push_float({static_cast<const float *>(p.array.data()), n}, out);
    else
        converter_->push_s16({static_cast<const std::int16_t *>(p.array.data()), n}, out);
}

void PieceConverter::finish(Signal &out) {
    if (converter_) converter_->finish(out);
}

}  // namespace tamo_py
