// SPDX-License-Identifier: Apache-2.0
#include "audio_input.hpp"

#include <cmath>
#include <optional>
#include <sstream>
#include <string>

#include "nogil.hpp"

namespace tamo_py {
namespace {

// Turns Python sample arguments into contiguous int16 or float32 arrays and feeds them to a
// tamo::tool::Converter, as one whole signal or piece by piece. For a whole signal, samples_arg
// checks and casts the array, signal_source pairs its data pointer with checked rate and channel
// values, and stream_signal hands the output to a sink in blocks. For a running stream,
// PieceConverter checks each piece in prepare and converts it in push, one converter carrying over
// between calls until finish. A SignalSource does not own its samples, so the Samples must outlive
// it.
constexpr const char *kExpected = "int16 (Q15) or float32/float64 samples in [-1, 1]";

int rate_arg(long long r) {
    // Tested as long long, before the cast, so an oversized value cannot wrap into the accepted
    // range.
    if (r < tamo::tool::kMinRate || r > tamo::tool::kMaxRate)
        throw py::value_error("sample_rate = " + std::to_string(r) + ": expected " +
                              std::to_string(tamo::tool::kMinRate) + ".." +
                              std::to_string(tamo::tool::kMaxRate) + " Hz");
    return static_cast<int>(r);
}

std::string number(double v) {
    std::ostringstream s;
    // Seven significant digits keep small values readable: 1e-9 prints as 1e-09, where
    // std::to_string would give 0.000000.
    s.precision(7);
    s << v;
    return s.str();
}

// ValueError for float samples outside [-1, 1] or NaN, naming the first
// such sample, the peak and the fix. The scan runs without the GIL; only a
// refused signal is scanned a second time, for the message.
void check_float_range(const py::array &a, const char *name, bool scaled) {
    // The cast and the flat index hold only for a C-contiguous float32 array, which is what
    // samples_arg passes.
    const auto *x = static_cast<const float *>(a.data());
    const auto n = static_cast<std::size_t>(a.size());
    bool bad = false;
    {
        tamo_py::NoGil nogil;
        for (std::size_t at = 0; at < n && !bad; at += 4096) {
            const std::size_t end = std::min(n, at + 4096);
            // Negating the comparison also catches NaN, for which <= is false. The flag is tested
            // once per block, so a bad sample at 5000 ends the scan after index 8191.
            for (std::size_t i = at; i < end; ++i) bad |= !(std::fabs(x[i]) <= 1.0f);
        }
    }
    if (!bad) return;
    std::size_t first = 0, peak_at = 0;
    float peak = 0;
    bool found = false;
    for (std::size_t i = 0; i < n; ++i) {
        // A NaN anywhere wins over an out-of-range sample found earlier, because nothing is
        // reported until the loop has finished.
        if (std::isnan(x[i]))
            throw py::value_error(std::string(name) + ": NaN at index " + std::to_string(i));
        if (!found && std::fabs(x[i]) > 1.0f) {
            first = i;
            found = true;
        }
        if (std::fabs(x[i]) > peak) {
            peak = std::fabs(x[i]);
            peak_at = i;
        }
    }
    // Without a scale, a peak of 20000 gets the int16 hint, while a peak of 2.5 suggests
    // scale=1/2.5.
    std::string fix = scaled ? "choose a scale that brings them into [-1, 1]"
                             : peak > 256 ? "int16-scale values? divide by 32768, or pass scale=1/32768"
                                          : "scale them into [-1, 1], or pass scale=1/" + number(peak);
    throw py::value_error(std::string(name) + ": float samples must lie in [-1, 1]" +
                          (scaled ? " after scale" : "") + "; " + number(x[first]) + " at index " +
                          std::to_string(first) + ", peak " + number(peak) + " at index " +
                          std::to_string(peak_at) + ": " + fix);
}

}  // namespace

Samples samples_arg(py::handle obj, const char *name, py::handle scale) {
    py::array a = to_ndarray(obj, name, kExpected);
    const char kind = a.dtype().kind();
    if (kind == 'c')
        throw py::type_error(std::string(name) + ": expected real " + kExpected + ", got " +
                             std::string(py::str(a.dtype())));
    Samples s;
    if (!scale.is_none()) {
        if (kind != 'f')
            throw py::type_error("scale: applies to float samples; " + std::string(name) + " are " +
                                 std::string(py::str(a.dtype())) + " (int16 samples are Q15 already)");
        const double factor = py::float_(py::reinterpret_borrow<py::object>(scale));
        if (!std::isfinite(factor) || factor <= 0)
            throw py::value_error("scale = " + number(factor) + ": expected a positive finite factor");
        // The product is taken in float64 and rounded to float32 only afterwards: 16384.0 with
        // scale 1/32768 becomes 0.5. kind stays 'f', so the float branch below takes the result.
        a = py::array(a.attr("astype")("float64").attr("__mul__")(factor));
    }
    // Other float widths, such as an unscaled float16, fall through to the TypeError at the end.
    if (kind == 'f' && (same_dtype<float>(a) || same_dtype<double>(a))) {
        a = same_dtype<float>(a) ? py::array(as_array<float>(a, name))
                                 : py::array(as_array<float>(a.attr("astype")("float32"), name));
        // Runs on the float32 values, the ones the converter will read: a double of 1 + 1e-12 has
        // already rounded to 1 and passes.
        check_float_range(a, name, !scale.is_none());
        s.array = a;
        s.is_float = true;
        return s;
    }
    if (kind == 'i' || kind == 'u') {
        if (!same_dtype<std::int16_t>(a)) {
            // Must come before astype, which would wrap silently: 40000 would turn into -25536.
            check_fits<std::int16_t>(a, name);
            a = a.attr("astype")("int16");
        }
        s.array = as_array<std::int16_t>(a, name);
        return s;
    }
    if (a.size() == 0 && kind != 'f') {  // an empty list
        s.array = as_array<std::int16_t>(a.attr("astype")("int16"), name);
        return s;
    }
    throw py::type_error(std::string(name) + ": expected " + kExpected + ", got " +
                         std::string(py::str(a.dtype())));
}

int channels_of(const py::array &a, const char *name) {
    if (a.ndim() == 1) return 1;
    // Tested before the general channel count so that a transposed array gets its own hint: (2,
    // 48000) stops here, (48000, 2) goes on.
    if (a.ndim() == 2 && a.shape(0) < a.shape(1) && a.shape(0) <= 8)
        throw py::value_error(std::string(name) + ": shape " + shape_text(a) + " reads as " +
                              std::to_string(a.shape(0)) + " channel(s) of " + std::to_string(a.shape(1)) +
                              " samples; pass (samples, channels), e.g. " + name + ".T");
    if (a.ndim() == 2 && a.shape(1) >= 1 && a.shape(1) <= tamo::tool::kMaxChannels)
        return static_cast<int>(a.shape(1));
    throw py::value_error(std::string(name) + ": expected (samples,) or (samples, channels) with 1.." +
                          std::to_string(tamo::tool::kMaxChannels) + " channels, got shape " + shape_text(a));
}

SignalSource signal_source(const Samples &s, long long sample_rate, long long channel) {
    const int rate = rate_arg(sample_rate);
    const int channels = channels_of(s.array, "samples");
    // The upper bound is inclusive: two-channel samples accept 0, 1 and 2, and the value reaches
    // the Converter unchanged.
    if (channel < 0 || channel > channels)
        throw py::value_error("channel = " + std::to_string(channel) + ": the samples have " +
                              std::to_string(channels) + " channel(s)");
    return {s.array.data(), static_cast<std::size_t>(s.array.size()), s.is_float, rate, channels,
            static_cast<int>(channel)};
}

void stream_signal(const SignalSource &src, const Sink &sink) {
    const std::size_t n = src.count;
    // Output length estimate, rounded down and passed with every block. Dividing by channels first
    // gives frames: 96000 stereo values at 48000 Hz are 48000 frames, hence kStreamRate samples.
    // Multiplying before the last division keeps fractions of a second.
    const std::size_t expected = n / static_cast<std::size_t>(src.channels) * tamo::tool::kStreamRate /
                                 static_cast<std::size_t>(src.rate);
    if (!src.is_float && src.rate == tamo::tool::kStreamRate && src.channels == 1) {
        // The conversion is the identity here: the samples go to the stream as they are.
        const auto *x = static_cast<const std::int16_t *>(src.data);
        // Each block points into the source array without a copy, and the last may be shorter. An
        // empty signal makes no sink call here, unlike the converter path.
        for (std::size_t at = 0; at < n; at += tamo::tool::kStreamRate)
            sink({x + at, std::min<std::size_t>(tamo::tool::kStreamRate, n - at)}, expected);
        return;
    }
    // An optional lets construction sit inside the try while the converter lives on for the loop
    // below.
    std::optional<tamo::tool::Converter> c;
    try {
        c.emplace(src.rate, src.channels, src.channel, src.is_float);
    } catch (const tamo::tool::InputError &e) {
        throw py::value_error(std::string("samples: ") + e.what());
    }
    // A second of frames at a time keeps the buffers in cache.
    const std::size_t piece = static_cast<std::size_t>(src.rate) * static_cast<std::size_t>(src.channels);
    Signal out;
    for (std::size_t at = 0; at < n; at += piece) {
        // piece is a multiple of the channel count, so no frame is split between blocks: 44100 Hz
        // stereo gives 88200 values.
        const std::size_t count = std::min(piece, n - at);
        out.clear();
        if (src.is_float)
            c->push_float({static_cast<const float *>(src.data) + at, count}, out);
        else
            c->push_s16({static_cast<const std::int16_t *>(src.data) + at, count}, out);
        sink(out, expected);
    }
    // Without this clear, the last block would reach the sink twice. The sink is called after
    // finish even if nothing was added.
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

// Changes no stream state, so a refused piece leaves the conversion where it was. The channel
// count is already known, so a short piece such as (2, 6) is valid for six channels, though
// channels_of would refuse it.
Samples PieceConverter::prepare(py::handle samples, py::handle scale) const {
    Samples p = samples_arg(samples, "samples", scale);
    const py::array &a = p.array;
    const bool fits = (a.ndim() == 1 && channels_ == 1) || (a.ndim() == 2 && a.shape(1) == channels_);
    if (!fits) {
        std::string hint;
        if (a.ndim() == 2 && a.shape(0) == channels_) hint = " (channels first? pass samples.T)";
        throw py::value_error("samples: the stream takes (samples, " + std::to_string(channels_) +
                              ") frames, got shape " + shape_text(a) + hint);
    }
    return p;
}

void PieceConverter::push(const Samples &p, Signal &out) {
    const char kind = p.is_float ? 'f' : 'i';
    // The converter is built on the first piece because the sample kind is unknown until then;
    // later pieces must match it.
    if (!converter_) {
        kind_ = kind;
        converter_ = std::make_unique<tamo::tool::Converter>(rate_, channels_, 0, p.is_float);
    } else if (kind != kind_) {
        throw py::type_error(std::string("samples: this stream was started with ") +
                             (kind_ == 'f' ? "float" : "int16") + " samples; keep one kind (or reset())");
    }
    // Counts values, not frames: 100 stereo frames give 200.
    const auto n = static_cast<std::size_t>(p.array.size());
    if (p.is_float)
        converter_->push_float({static_cast<const float *>(p.array.data()), n}, out);
    else
        converter_->push_s16({static_cast<const std::int16_t *>(p.array.data()), n}, out);
}

void PieceConverter::finish(Signal &out) {
    // Before the first push there is nothing to flush, and out stays as it was.
    if (converter_) converter_->finish(out);
}

void PieceConverter::reset() {
    // Rate and channel count are kept; the next push builds a new converter and may start with the
    // other sample kind.
    converter_.reset();
    kind_ = 0;
}

}  // namespace tamo_py
