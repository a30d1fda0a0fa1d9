// SPDX-License-Identifier: Apache-2.0
// tamo.format: interleaving and the sample-format converters on NumPy
// arrays. 24-bit samples are uint8 arrays of shape (n, 3), least
// significant byte first. A result code other than 0 raises
// tamo.ResultError carrying it.
#include <functional>
#include <string>
#include <vector>

#include "arrays.hpp"
#include "tamo/format.h"

namespace tamo_py {
namespace {

// Exposes the C sample converters to Python through templates that follow one path: view the
// argument as a typed array, check its shape, allocate the output, then pass raw pointers and
// 32-bit counts to the C function. The shape checks come first because the C side receives no
// array sizes beyond those counts. Where a converter's result code is checked, a nonzero one goes
// through check to raise_result, which throws, so the half-filled output never reaches Python. The
// bound lambdas hold just function pointers and name pointers, so calls share no mutable state
// here. bind_format matches each C function to the template for its signature, or binds it with a
// lambda of its own.
[[noreturn]] void raise_result(const char *function, std::int32_t code) {
    const char *why = code == 2 ? "unusable arguments" : code == 3 ? "unsupported sample format" : "failed";
    py::object cls = py::module_::import("tamo._errors").attr("ResultError");
    py::object err = cls(std::string(function) + ": " + why + " (result " + std::to_string(code) + ")", code);
    PyErr_SetObject(cls.ptr(), err.ptr());
    throw py::error_already_set();
}

// Returns only for code 0, so a binding can return its output straight after this call. On any
// other code the exception unwinds the binding and drops its arrays.
void check(const char *function, std::int32_t code) {
    if (code != 0) raise_result(function, code);
}

// The C functions take 32-bit counts while NumPy sizes are wider, so a plain cast would wrap:
// 4294967296 samples would become 0 and the output would be returned unfilled. 4294967295 still
// passes. The name goes into the message, so pass the Python argument's name.
std::uint32_t count32(py::ssize_t n, const char *name) {
    if (n > static_cast<py::ssize_t>(UINT32_MAX))
        throw py::value_error(std::string(name) + ": too many samples");
    return static_cast<std::uint32_t>(n);
}

// T fixes the dtype of both inputs and the output, and must match the pointer types of fn. The
// count handed to fn is samples per channel, half the output length.
template <class T>
void def_interleave(py::module_ &m, const char *name,
                    std::int32_t (*fn)(const T *, const T *, T *, std::uint32_t)) {
    // The lambda outlives this function and keeps name as a bare pointer, so name must have static
    // storage, as the string literals in bind_format do. The docstring is a temporary, which works
    // because pybind11 copies it during registration.
    m.def(
        name,
        [fn, name](py::handle a, py::handle b) {
            auto ch0 = as_array<T>(a, "ch0", 1);
            auto ch1 = as_array<T>(b, "ch1", 1);
            // fn gets a single count for both channels, so a shorter ch1 would be read past its
            // end.
            if (ch0.shape(0) != ch1.shape(0))
                throw py::value_error("ch1: expected " + std::to_string(ch0.shape(0)) +
                                      " samples like ch0, got " + std::to_string(ch1.shape(0)));
            // One output slot per input sample: two channels of 3 samples give 6 values. Empty
            // channels give an empty array.
            auto out = new_array<T>({2 * ch0.shape(0)});
            check(name, fn(ch0.data(), ch1.data(), out.mutable_data(), count32(ch0.shape(0), "ch0")));
            return out;
        },
        py::arg("ch0"), py::arg("ch1"),
        (std::string(name) + "(ch0, ch1) -> " + dtype_name<T>() +
         " (2n,): out[2s] = ch0[s], out[2s+1] = ch1[s].")
            .c_str());
}

// Variant for kernels that return void: with no result code to check, the shape test below is the
// only error path besides array conversion and the count limit. The docstring says int16 whatever
// T is, so another T needs that text changed too.
template <class T>
void def_kernel_interleave(py::module_ &m, const char *name,
                           void (*fn)(const T *, const T *, T *, std::uint32_t)) {
    m.def(
        name,
        [fn](py::handle a, py::handle b) {
            auto ch0 = as_array<T>(a, "ch0", 1);
            auto ch1 = as_array<T>(b, "ch1", 1);
            if (ch0.shape(0) != ch1.shape(0))
                throw py::value_error("ch1: expected " + std::to_string(ch0.shape(0)) + " samples like ch0");
            // Sized before the kernel runs, because the kernel writes 2 * n samples through the
            // bare pointer.
            auto out = new_array<T>({2 * ch0.shape(0)});
            fn(ch0.data(), ch1.data(), out.mutable_data(), count32(ch0.shape(0), "ch0"));
            return out;
        },
        py::arg("ch0"), py::arg("ch1"),
        (std::string(name) + "(ch0, ch1) -> int16 (2n,): the kernel form.").c_str());
}

// Shared by the functions that return a result code and the void kernels. The former come wrapped
// in a lambda that calls check, so an exception may leave fn; both output arrays are then released
// on the way out.
template <class T>
py::tuple deinterleave_pair(py::handle x_obj,
                            const std::function<void(const T *, T *, T *, std::uint32_t)> &fn) {
    auto x = as_array<T>(x_obj, "x", 1);
    // An odd length would leave one sample without a partner, and the halving below would drop it
    // silently. A length of 0 passes and gives two empty arrays.
    if (x.shape(0) % 2 != 0)
        throw py::value_error("x: expected an even number of samples, got " + shape_text(x));
    const py::ssize_t n = x.shape(0) / 2;
    auto ch0 = new_array<T>({n});
    auto ch1 = new_array<T>({n});
    // The count is samples per channel, not the length of x: 6 input samples give n = 3 and two
    // arrays of 3.
    fn(x.data(), ch0.mutable_data(), ch1.mutable_data(), count32(n, "x"));
    return py::make_tuple(ch0, ch1);
}

template <class T>
void def_deinterleave(py::module_ &m, const char *name,
                      std::int32_t (*fn)(const T *, T *, T *, std::uint32_t)) {
    m.def(
        name,
        [fn, name](py::handle x) {
            // Capturing by reference is enough here, since deinterleave_pair calls the function
            // before it returns and does not store it.
            return deinterleave_pair<T>(
                x, [&](const T *in, T *a, T *b, std::uint32_t n) { check(name, fn(in, a, b, n)); });
        },
        py::arg("x"),
        (std::string(name) + "(x) -> (ch0, ch1): ch0[s] = x[2s], ch1[s] = x[2s+1], " + dtype_name<T>() + ".")
            .c_str());
}

// Registers both directions for one sample type. Planar data is one block of C rows with S samples
// each, while the C functions want an array of channel pointers, so each lambda builds that array
// from the row offsets.
template <class T>
void def_multich(py::module_ &m, const char *iname, const char *dname,
                 std::int32_t (*ifn)(const T *const *, T *, std::uint32_t, std::uint32_t),
                 std::int32_t (*dfn)(const T *, T *const *, std::uint32_t, std::uint32_t)) {
    m.def(
        iname,
        [ifn, iname](py::handle p) {
            auto planar = as_array<T>(p, "channels", 2);
            const py::ssize_t c = planar.shape(0), s = planar.shape(1);
            // Refused here because no channel pointer would exist to pass on. A channel length of
            // 0 is accepted and gives an empty result.
            if (c == 0) throw py::value_error("channels: expected at least one channel");
            std::vector<const T *> ptrs;
            // Row i starts i * s samples into the block, which holds only for a densely packed
            // row-major array. With shape (2, 3) the pointers are at samples 0 and 3.
            for (py::ssize_t i = 0; i < c; ++i) ptrs.push_back(planar.data() + i * s);
            auto out = new_array<T>({c * s});
            // Channel count comes first and samples per channel second. Both are 32-bit integers,
            // so swapping them would compile and give wrong output.
            check(iname,
                  ifn(ptrs.data(), out.mutable_data(), count32(c, "channels"), count32(s, "channels")));
            return out;
        },
        py::arg("channels"),
        (std::string(iname) + "(channels) -> " + dtype_name<T>() + " (S * C,): planar (C, S) to interleaved.")
            .c_str());
    m.def(
        dname,
        [dfn, dname](py::handle x_obj, long long channel_count) {
            auto x = as_array<T>(x_obj, "x", 1);
            // Has to precede the modulo below, where a channel_count of 0 would divide by zero.
            if (channel_count < 1) throw py::value_error("channel_count: must be at least 1");
            // Guarantees that c * s equals the length of x. With 2 channels, 6 samples become
            // shape (2, 3), while 7 are refused.
            if (x.shape(0) % channel_count != 0)
                throw py::value_error("x: " + std::to_string(x.shape(0)) + " samples are not a multiple of " +
                                      std::to_string(channel_count) + " channels");
            const py::ssize_t c = channel_count, s = x.shape(0) / channel_count;
            auto out = new_array<T>({c, s});
            std::vector<T *> ptrs;
            // These pointers lead into the rows of out itself, so the C function fills the planar
            // result directly and no copy follows.
            for (py::ssize_t i = 0; i < c; ++i) ptrs.push_back(out.mutable_data() + i * s);
            check(dname, dfn(x.data(), ptrs.data(), count32(c, "channel_count"), count32(s, "x")));
            return out;
        },
        py::arg("x"), py::arg("channel_count"),
        (std::string(dname) + "(x, channel_count) -> " + dtype_name<T>() + " (C, S): interleaved to planar.")
            .c_str());
}

// A buffer of samples of the given width: int16, (n, 3) uint8, or int32.
struct Samples {
    // Keeps the memory behind data alive. Conversion may have produced a new array that nothing
    // else references, so data is valid only as long as this member is.
    py::array array;
    const void *data = nullptr;
    // Counts samples, not bytes or array elements: a (5, 3) uint8 array has a count of 5.
    py::ssize_t count = 0;
};

// Picks the dtype from the bit width and erases the type, since the C functions take void pointers
// plus a width. For 16 and 32 bits the shape is not restricted and count is the total size, so a
// (2, 3) array counts as 6 samples.
Samples samples_of_width(py::handle obj, long long bits, const char *name) {
    Samples s;
    if (bits == 16) {
        auto a = as_array<std::int16_t>(obj, name);
        s.data = a.data();
        s.count = a.size();
        s.array = a;
    } else if (bits == 24) {
        auto a = as_array<std::uint8_t>(obj, name);
        // Three bytes make one sample, so the last axis must be exactly 3; a flat byte array is
        // refused even if its length divides by 3.
        if (a.ndim() != 2 || a.shape(1) != 3)
            throw py::value_error(std::string(name) +
                                  ": 24-bit samples are a (n, 3) uint8 array, got shape " + shape_text(a));
        s.data = a.data();
        s.count = a.shape(0);
        s.array = a;
    } else if (bits == 32) {
        auto a = as_array<std::int32_t>(obj, name);
        s.data = a.data();
        s.count = a.size();
        s.array = a;
    } else {
        // Does not return, so a Samples with a null data pointer never leaves this function.
        raise_result("sample width", 3);
    }
    return s;
}

// Any width other than 16 or 24 ends up as int32, so callers must reject unsupported widths first.
// Here n counts samples, and the 24-bit case adds the byte axis itself.
py::array new_samples(long long bits, py::ssize_t n) {
    if (bits == 16) return new_array<std::int16_t>({n});
    if (bits == 24) return new_array<std::uint8_t>({n, 3});
    return new_array<std::int32_t>({n});
}

using WithIntlv16 = std::int32_t (*)(const std::int16_t *, void *, std::uint32_t, std::uint32_t,
                                     std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                     std::uint32_t);
using WithIntlv32 = std::int32_t (*)(const std::int32_t *, void *, std::uint32_t, std::uint32_t,
                                     std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                     std::uint32_t);

// T is the input dtype; the output dtype depends on out_bits at run time, so the result is an
// untyped py::array. The result is one-dimensional, or (n, 3) for 24 bits, even when x is planar.
template <class T, class Fn>
void def_with_intlv(py::module_ &m, const char *name, Fn fn, const char *doc) {
    m.def(
        name,
        [fn, name](py::handle x_obj, long long out_bits, long long out_q, long long out_valid_bits) {
            auto x = as_array<T>(x_obj, "x");
            // These defaults describe a one-dimensional x: a single channel holding all samples,
            // with stride 0 and the interleaved flag set. Only the planar branch changes them.
            py::ssize_t channels = 1, count = x.size(), stride = 0;
            bool interleaved = true;
            if (x.ndim() == 2) {
                // Planar (C, S): channel c starts at c * S.
                channels = x.shape(0);
                count = x.shape(1);
                // Rows are packed without gaps, so the distance between channels equals the row
                // length. Shape (2, 160) gives channels 2, count 160 and stride 160.
                stride = count;
                interleaved = false;
            } else if (x.ndim() != 1) {
                throw py::value_error("x: expected (n,) interleaved mono samples or planar (C, S), got " +
                                      shape_text(x));
            }
            if (channels == 0) throw py::value_error("x: no channels");
            // Must come before new_samples, which would treat an unknown width such as 20 as
            // int32.
            if (out_bits != 16 && out_bits != 24 && out_bits != 32) raise_result(name, 3);
            // Room for the samples of all channels: shape (2, 160) at 24 bits allocates (320, 3),
            // which is 960 bytes.
            py::array out = new_samples(out_bits, channels * count);
            // count is per channel, not the total; fn receives the channel count separately.
            check(name, fn(x.data(), out.mutable_data(), count32(count, "x"), count32(channels, "x"),
                           narrow<std::uint32_t>(out_bits, "out_bits"), narrow<std::uint32_t>(out_q, "out_q"),
                           narrow<std::uint32_t>(out_valid_bits, "out_valid_bits"), interleaved ? 1u : 0u,
                           count32(stride, "x")));
            return out;
        },
        py::arg("x"), py::arg("out_bits"), py::arg("out_q"), py::arg("out_valid_bits") = 32, doc);
}

// Out fixes the output dtype, while in_bits selects how x is read. in_q has no check of its own
// here beyond the narrowing; a combination fn refuses comes back as a result code.
template <class Out>
void def_to(py::module_ &m, const char *name,
            std::int32_t (*fn)(const void *, Out *, std::uint32_t, std::uint32_t, std::uint32_t),
            const char *doc) {
    m.def(
        name,
        [fn, name](py::handle x_obj, long long in_bits, long long in_q) {
            // Must stay in scope until fn has returned, because it owns the array that in.data
            // points into.
            const Samples in = samples_of_width(x_obj, in_bits, "x");
            // One output per sample, always flat: a (2, 3) int16 input returns 6 values, and a (5,
            // 3) 24-bit input returns 5.
            auto out = new_array<Out>({in.count});
            check(name, fn(in.data, out.mutable_data(), count32(in.count, "x"),
                           narrow<std::uint32_t>(in_bits, "in_bits"), narrow<std::uint32_t>(in_q, "in_q")));
            return out;
        },
        py::arg("x"), py::arg("in_bits"), py::arg("in_q"), doc);
}

}  // namespace

// Each name is given as a string literal because the lambdas keep the pointer for the life of the
// module. The template argument must agree with the C function's sample type, and a mismatch does
// not compile.
void bind_format(py::module_ &parent) {
    py::module_ m = parent.def_submodule(
        "format",
        "Interleaving and the sample-format converters on NumPy arrays: int16 Q15, 24-bit Q23 as (n, 3) "
        "uint8 "
        "(least significant byte first), int32 Q31 or Q27. Right shifts truncate; nothing is rounded.");

    def_interleave<std::int8_t>(m, "Interleave_8", Interleave_8);
    def_interleave<std::int16_t>(m, "Interleave_16", Interleave_16);
    def_interleave<std::int32_t>(m, "Interleave_32", Interleave_32);
    def_deinterleave<std::int8_t>(m, "DeInterleave_8", DeInterleave_8);
    def_deinterleave<std::int16_t>(m, "DeInterleave_16", DeInterleave_16);
    def_deinterleave<std::int32_t>(m, "DeInterleave_32", DeInterleave_32);
    def_multich<std::int8_t>(m, "Interleave_Multich_8", "DeInterleave_Multich_8", Interleave_Multich_8,
                             DeInterleave_Multich_8);
    def_multich<std::int16_t>(m, "Interleave_Multich_16", "DeInterleave_Multich_16", Interleave_Multich_16,
                              DeInterleave_Multich_16);
    def_multich<std::int32_t>(m, "Interleave_Multich_32", "DeInterleave_Multich_32", Interleave_Multich_32,
                              DeInterleave_Multich_32);
    def_kernel_interleave<std::int16_t>(m, "interleaver_16", interleaver_16);
    def_kernel_interleave<std::int16_t>(m, "align_interleaver_16", align_interleaver_16);
    // The kernel returns void and already has the callback's signature, so it is passed as it is,
    // without a wrapper around check.
    m.def(
        "deinterleaver_16", [](py::handle x) { return deinterleave_pair<std::int16_t>(x, deinterleaver_16); },
        py::arg("x"), "deinterleaver_16(x) -> (ch0, ch1): the kernel form of DeInterleave_16.");
    m.def(
        "align_deinterleaver_16",
        [](py::handle x) { return deinterleave_pair<std::int16_t>(x, align_deinterleaver_16); }, py::arg("x"),
        "align_deinterleaver_16(x) -> (ch0, ch1): the two-frame kernel of DeInterleave_16.");

    m.def(
        "byte_up_down_convertor_intlv",
        [](py::handle x_obj, long long direction) {
            // The direction decides both dtypes, so it has to be tested before x is converted.
            // Direction 1 needs the clamp named in the docstring: 1.0 in Q27 is 134217728, and >>
            // 12 gives 32768, one above the int16 maximum.
            if (direction == 1) {
                auto x = as_array<std::int32_t>(x_obj, "x", 1);
                auto out = new_array<std::int16_t>({x.shape(0)});
                byte_up_down_convertor_intlv(x.data(), out.mutable_data(), count32(x.shape(0), "x"), 1);
                // Converted to the untyped py::array so that both returns of the lambda have the
                // same type, as return type deduction requires.
                return py::array(out);
            }
            auto x = as_array<std::int16_t>(x_obj, "x", 1);
            auto out = new_array<std::int32_t>({x.shape(0)});
            byte_up_down_convertor_intlv(x.data(), out.mutable_data(), count32(x.shape(0), "x"),
                                         narrow<std::uint32_t>(direction, "direction"));
            return py::array(out);
        },
        py::arg("x"), py::arg("direction"),
        "byte_up_down_convertor_intlv(x, direction) -> ndarray: direction 1: int32 Q27 to int16 Q15 "
        "(clamped, "
        ">> 12); otherwise int16 Q15 to int32 Q27 (<< 12).");
    m.def(
        "byte_up_down_convertor_deintlv",
        [](py::handle x_obj, long long direction, long long in_q, long long out_q) {
            // Planar (C, S) in, planar (C, S) out; strides are S.
            const bool down = direction == 1;
            // Both branches become py::array so that one call below serves either direction; its
            // data() yields a void pointer, which the C function accepts.
            py::array x = down ? py::array(as_array<std::int32_t>(x_obj, "x", 2))
                               : py::array(as_array<std::int16_t>(x_obj, "x", 2));
            const py::ssize_t c = x.shape(0), s = x.shape(1);
            py::array out = down ? py::array(new_array<std::int16_t>({c, s}))
                                 : py::array(new_array<std::int32_t>({c, s}));
            // An in_q the converter does not handle writes no samples, so the zeros stored here
            // are what the caller gets instead of leftover memory. Zero bytes mean 0 for int16 and
            // int32 alike.
            std::fill_n(static_cast<char *>(out.mutable_data()), out.nbytes(), 0);
            // s is passed three times: as the sample count per channel, then as the input and
            // output strides, which equal it because both arrays are densely packed.
            byte_up_down_convertor_deintlv(
                x.data(), out.mutable_data(), count32(s, "x"), count32(c, "x"), count32(s, "x"),
                count32(s, "x"), narrow<std::uint32_t>(direction, "direction"),
                narrow<std::uint32_t>(in_q, "in_q"), narrow<std::uint32_t>(out_q, "out_q"));
            return out;
        },
        py::arg("x"), py::arg("direction"), py::arg("in_q") = 27, py::arg("out_q") = 27,
        "byte_up_down_convertor_deintlv(x, direction, in_q=27, out_q=27) -> ndarray (C, S): per channel of a "
        "planar "
        "(C, S) array; direction 1: int32 (in_q 27 clamps and >> 12, in_q 31 >> 16; other in_q leave zeros) "
        "to "
        "int16; otherwise int16 to int32 (out_q 27: << 12, else << 16).");

    def_to<std::int16_t>(
        m, "byte_convertor_intlv_16_out", byte_convertor_intlv_16_out,
        "byte_convertor_intlv_16_out(x, in_bits, in_q) -> int16: 16-, 24- or 32-bit samples to Q15.");
    // The shifts are differences in fraction bits: 27 - 15 = 12, 27 - 23 = 4 and 31 - 27 = 4. A
    // 16-bit 0.5 is 16384, and << 12 makes it 67108864, which is 0.5 in Q27.
    def_to<std::int32_t>(
        m, "byte_convertor_intlv_32_out", byte_convertor_intlv_32_out,
        "byte_convertor_intlv_32_out(x, in_bits, in_q) -> int32: to Q27 (16: << 12, 24: << 4, 32: >> 4).");
    def_to<std::int32_t>(
        m, "byte_convertor_intlv_32_out_Q31", byte_convertor_intlv_32_out_Q31,
        "byte_convertor_intlv_32_out_Q31(x, in_bits, in_q) -> int32: to Q31 (16: << 16, 24: << 8).");

    // Fn is a free template parameter, so the cast is what pins the nine-argument signature; a
    // changed prototype fails on this line rather than deep inside the template.
    def_with_intlv<std::int16_t>(
        m, "byte_convertor_with_intlv_16_in", static_cast<WithIntlv16>(byte_convertor_with_intlv_16_in),
        "byte_convertor_with_intlv_16_in(x, out_bits, out_q, out_valid_bits=32) -> interleaved (out_bits, "
        "out_q) "
        "samples from int16 Q15: x (n,) interleaved, or planar (C, S). 24-bit output is (n, 3) uint8.");
    def_with_intlv<std::int32_t>(
        m, "byte_convertor_with_intlv_32_in", static_cast<WithIntlv32>(byte_convertor_with_intlv_32_in),
        "byte_convertor_with_intlv_32_in(x, out_bits, out_q, out_valid_bits=32): as above "
        "from int32 Q27.");
    def_with_intlv<std::int32_t>(
        m, "byte_convertor_with_intlv_32_in_Q31",
        static_cast<WithIntlv32>(byte_convertor_with_intlv_32_in_Q31),
        "byte_convertor_with_intlv_32_in_Q31(x, out_bits, out_q, out_valid_bits=32): as "
        "above from int32 Q31.");
    // The C function reverses bytes in place, so it is given a copy and the caller's array stays
    // unchanged.
    m.def(
        "endianness_convertor_with_intlv_in",
        [](py::handle x_obj, long long bits) {
            const Samples in = samples_of_width(x_obj, bits, "x");
            py::array out = new_samples(bits, in.count);
            // out has the same count and width as the input, so its byte size fits both: five
            // 24-bit samples are 15 bytes on either side. The copy is flat, so a two-dimensional
            // 16- or 32-bit x comes back one-dimensional.
            std::copy_n(static_cast<const char *>(in.data), out.nbytes(),
                        static_cast<char *>(out.mutable_data()));
            check("endianness_convertor_with_intlv_in",
                  endianness_convertor_with_intlv_in(out.mutable_data(), count32(in.count, "x"),
                                                     narrow<std::uint32_t>(bits, "bits")));
            return out;
        },
        py::arg("x"), py::arg("bits"),
        "endianness_convertor_with_intlv_in(x, bits) -> ndarray: a copy of x with the bytes of each 16-, 24- "
        "or "
        "32-bit sample reversed.");
}

}  // namespace tamo_py
