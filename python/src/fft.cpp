// SPDX-License-Identifier: Apache-2.0
// tamo.fft: every transform family of tamo/fft.h on NumPy integer arrays.
// Complex data travel as (N, 2) arrays, real part first: int16 for c32
// (Q15 parts), int32 for c64 (Q31 parts), which is the packed words' own
// memory layout on a little-endian host. Tables default to the library's
// (AudWtwiddles, the AudWt2_ split tables) or, for the Q31 family, to the
// library's Q31 table builders.
#include <cmath>
#include <string>
#include <vector>

#include "arrays.hpp"
#include "nogil.hpp"
#include "tamo/fft.h"

namespace tamo_py {
namespace {

// Binds the C transforms on packed complex words to Python functions that take and return NumPy
// integer arrays. A call converts its input, fixes N from the row count, picks or builds its
// twiddle and split tables, allocates the result and then runs the C function on raw buffers
// inside a NoGil scope. The def_ helpers register functions of one shape, so bind_fft is largely a
// list of names, C functions, limits and doc texts. Nothing is kept between calls. The assertion
// backs the reinterpret_casts below, which need a complex word to be exactly two integers.
static_assert(sizeof(c32) == 2 * sizeof(std::int16_t) && sizeof(c64) == 2 * sizeof(std::int32_t));

// The choice goes by size alone: 2-byte parts select c32 and anything else selects c64, so a
// further element type would need its own case here.
template <class Part>
using Word = std::conditional_t<sizeof(Part) == 2, c32, c64>;

// 16777216 points, the upper N wherever no tighter limit is given. A complex transform of that
// size needs N / 4 = 4194304 twiddle triples, which is also the most that twiddles_q31 builds, so
// the two limits belong together.
constexpr long long kMaxPoints = 1 << 24;

// A read-only (rows, 2) view of a library table.
template <class Part>
py::array table_view(const void *data, py::ssize_t rows, py::handle owner) {
    // Passing owner as the base makes pybind11 wrap the memory instead of copying it, and keeps
    // owner alive as long as the view. Strides are in bytes: for int16, 4 from row to row and 2
    // from part to part.
    py::array a(py::dtype::of<Part>(), {rows, py::ssize_t{2}},
                {py::ssize_t{2 * sizeof(Part)}, py::ssize_t{sizeof(Part)}}, data, owner);
    // pybind11 makes such a view writable. Clearing the flag stops Python code from changing a
    // table that the C side shares.
    a.attr("setflags")(py::arg("write") = false);
    return a;
}

// Row i of an (N, 2) array becomes word i. That holds only for contiguous row-major data, which is
// why the parameter type fixes c_style.
template <class Part>
const Word<Part> *words(const py::array_t<Part, py::array::c_style> &a) {
    return reinterpret_cast<const Word<Part> *>(a.data());
}
// Only for arrays the call writes (results, working copies): inputs, which
// may be read-only views such as AudWtwiddles, go through words().
template <class Part>
Word<Part> *out_words(py::array_t<Part, py::array::c_style> &a) {
    // mutable_data() throws on an array that is not writable, so a read-only table passed here by
    // mistake fails instead of being overwritten.
    return reinterpret_cast<Word<Part> *>(a.mutable_data());
}

// A twiddle-triple table of at least `triples` triples: the caller's, else
// the library's AudWtwiddles (Q15) or a table built by tamo_fft_twiddles_q31.
template <class TwPart>
py::array_t<TwPart, py::array::c_style> twiddle_table(py::handle obj, long long triples) {
    if (obj.is_none()) {
        if constexpr (sizeof(TwPart) == 2) {
            // Complex callers ask for N / 4 triples and real ones for N / 8, so the default
            // reaches N = 4096 and N = 8192 respectively. A complex N of 8192 asks for 2048
            // triples and is refused.
            if (triples > 1024)
                throw py::value_error("twiddles: the default table (AudWtwiddles) holds 1024 triples, " +
                                      std::to_string(triples) + " needed: pass a larger table");
            // With no base object pybind11 copies the data, so the caller of this function owns an
            // independent array of all 3072 rows, however few the transform needs.
            return py::array_t<TwPart, py::array::c_style>({py::ssize_t{3072}, py::ssize_t{2}},
                                                           reinterpret_cast<const TwPart *>(AudWtwiddles));
        } else {
            // A triple is three complex words, hence 3 * triples rows. The table is rebuilt on
            // every call that leaves it out; passing one made by twiddles_q31 saves that work.
            auto t = new_array<TwPart>({3 * triples, 2});
            tamo_fft_twiddles_q31(reinterpret_cast<c64 *>(t.mutable_data()),
                                  static_cast<std::int32_t>(triples));
            return t;
        }
    }
    auto t = as_complex<TwPart>(obj, "twiddles");
    // The C functions receive no table length, so this is the guard against reading past the end.
    // A longer table is accepted; whether its contents fit the transform is not checked.
    if (t.shape(0) < 3 * triples)
        throw py::value_error("twiddles: " + std::to_string(triples) + " triples (" +
                              std::to_string(3 * triples) + " rows) needed, got " +
                              std::to_string(t.shape(0)) + " rows");
    return t;
}

// Complex transform (input, N, twiddles, output), N = rows of x.
template <class Part, class TwPart>
using ComplexFn = void (*)(const Word<Part> *, std::int32_t, const Word<TwPart> *, Word<Part> *);

// Runs one out-of-place transform. The order matters: N is known only once x is converted and its
// length accepted, and both the table size and the result size follow from N. The input is only
// read, so the caller's x stays as it was.
template <class Part, class TwPart>
py::array complex_transform(ComplexFn<Part, TwPart> fn, py::handle x_obj, py::handle tw_obj, long long lo,
                            long long hi) {
    auto x = as_complex<Part>(x_obj, "x");
    const std::int32_t n = transform_length(x.shape(0), lo, hi, "x: N");
    // N / 4 triples are 3N / 4 rows: N = 256 asks for 64 triples, or 192 rows.
    auto tw = twiddle_table<TwPart>(tw_obj, std::max(1, n / 4));
    auto out = new_array<Part>({n, 2});
    {
        // The arrays are made before this scope opens and returned after it closes. Inside it only
        // their buffers are used, since Python objects must not be created or released without the
        // GIL.
        tamo_py::NoGil nogil;
        fn(words(x), n, words(tw), out_words(out));
    }
    return out;
}

// Part and TwPart have to be written out at each use, because the compiler cannot deduce them back
// through the conditional type in Word.
template <class Part, class TwPart>
void def_complex(py::module_ &m, const char *name, ComplexFn<Part, TwPart> fn, long long lo, long long hi,
                 const std::string &doc) {
    // The lambda outlives this call, so it holds fn and the limits by value. The doc string may be
    // a temporary because pybind11 copies names and doc texts when it registers a function.
    m.def(
        name,
        [fn, lo, hi](py::handle x, py::handle tw) {
            return complex_transform<Part, TwPart>(fn, x, tw, lo, hi);
        },
        py::arg("x"), py::arg("twiddles") = py::none(), doc.c_str());
}

// The Q15 split table of an N-point real transform by the AudWt2_ tables'
// own rule: entry k-1 = (sin, cos) of 2 pi k / N, k = 1..N/4, each 32768
// times its value rounded to nearest, 32768 clamped to 32767. For N <= 1024
// it equals AudWt2_1024 read with stride 1024 / N.
py::array_t<std::int16_t, py::array::c_style> split_q15(std::int32_t n) {
    auto t = new_array<std::int16_t>({n / 4, 2});
    std::int16_t *p = t.mutable_data();
    const double pi = 3.14159265358979323846;
    const auto q15 = [](double v) {
        // The clamp is needed because sin reaches 1 at k = N/4, giving 32768, which does not fit
        // int16. No lower clamp is needed: the angles stay within the first quadrant, where
        // neither function goes below zero.
        return static_cast<std::int16_t>(std::min(32767.0, std::floor(32768.0 * v + 0.5)));
    };
    // For N = 8 there are two entries. k = 1 is the angle pi/4, where 32768 * 0.70711 = 23170.5
    // (just below the half) gives (23170, 23170); k = 2 is pi/2 and gives (32767, 0).
    for (std::int32_t k = 1; k <= n / 4; ++k) {
        const double angle = 2 * pi * k / n;
        // The sine goes first, so it lands in the real half of the packed word. Swapping the two
        // lines would give a table that differs from the library's layout.
        p[2 * (k - 1)] = q15(std::sin(angle));
        p[2 * (k - 1) + 1] = q15(std::cos(angle));
    }
    return t;
}

// A split table for an N-point real transform and the stride it is read
// with: the caller's, else the library's (AudWt2_1024 with stride 1024 / N
// for Q15, a table built by tamo_fft_split_q31 for Q31).
template <class Part>
struct Split {
    py::array_t<Part, py::array::c_style> table;
    // The entry for the angle 2 pi k / N sits at index k * stride - 1, so 1 suits a table made for
    // exactly N points.
    std::int32_t stride = 1;
};

// Returns a table together with its matching stride; the two must travel as a pair, since either
// one alone reads the wrong angles.
template <class Part>
Split<Part> split_table(py::handle obj, py::handle stride_obj, std::int32_t n) {
    Split<Part> s;
    if (obj.is_none()) {
        // A stride describes a particular table. Given without one it would clash with the stride
        // chosen for the default, so it is refused instead of ignored.
        if (!stride_obj.is_none()) throw py::value_error("stride: applies to a split table given as split");
        if constexpr (sizeof(Part) == 2) {
            if (n > 1024) {
                s.table = split_q15(n);  // beyond the library's tables, built by their rule
                return s;
            }
            // The whole 256-entry table is copied, not a thinned one, because the stride does the
            // selection.
            s.table = py::array_t<Part, py::array::c_style>({py::ssize_t{256}, py::ssize_t{2}},
                                                            reinterpret_cast<const Part *>(AudWt2_1024));
            // For N = 256 the stride is 4: entries 3, 7, ... 255 are read, and the last, 64 * 4 -
            // 1, is the end of the table. N = 1024 gives stride 1.
            s.stride = 1024 / n;
        } else {
            // The Q31 default is built for exactly N, so the stride keeps its initial 1.
            s.table = new_array<Part>({n / 4, 2});
            tamo_fft_split_q31(reinterpret_cast<c64 *>(s.table.mutable_data()), n);
        }
        return s;
    }
    s.table = as_complex<Part>(obj, "split");
    // A table for a larger transform needs its stride stated. AudWt2_1024 used for N = 256 must
    // come with stride = 4; with the default 1 it passes the length check but supplies the angles
    // of a 1024-point transform.
    s.stride = stride_obj.is_none() ? 1 : narrow<std::int32_t>(stride_obj.cast<long long>(), "stride");
    if (s.stride < 1) throw py::value_error("stride: must be at least 1");
    // The product is taken in 64 bits because N/4 can be 4194304 and the stride any positive
    // int32, which together exceed 32 bits.
    if (s.table.shape(0) < static_cast<long long>(n / 4) * s.stride)
        throw py::value_error(
            "split: N/4 * stride = " + std::to_string(static_cast<long long>(n / 4) * s.stride) +
            " entries needed, got " + std::to_string(s.table.shape(0)));
    return s;
}

// Real samples as the N/2 complex words a wrapper reads.
template <class Part>
py::array_t<Part, py::array::c_style> real_input(py::handle obj, long long lo, long long hi,
                                                 std::int32_t &n) {
    // The last argument asks for one dimension. Callers may read the N samples as N/2 complex
    // words, even samples as real parts and odd ones as imaginary parts.
    auto x = as_array<Part>(obj, "x", 1);
    n = transform_length(x.shape(0), lo, hi, "x: N");
    return x;
}

// A spectrum of N/2 + 1 bins, copied (the inverse wrappers overwrite it).
template <class Part>
py::array_t<Part, py::array::c_style> spectrum_input(py::handle obj, long long lo, long long hi,
                                                     std::int32_t &n) {
    auto s = as_complex<Part>(obj, "spectrum");
    // The row count must be a power of two plus one: 257 rows give 256 and so N = 512. Fewer than
    // two rows are rejected first, so the power-of-two test sees only positive numbers.
    if (s.shape(0) < 2 || !is_power_of_two(s.shape(0) - 1))
        throw py::value_error("spectrum: expected N/2 + 1 bins for a power of two N, got " +
                              std::to_string(s.shape(0)) + " rows");
    n = transform_length(2 * (s.shape(0) - 1), lo, hi, "spectrum: N");
    // The result is a fresh array, which makes it writable even when the caller's spectrum is
    // read-only. size() counts integers, two per row, so the copy covers both parts.
    auto copy = new_array<Part>({s.shape(0), 2});
    std::copy_n(s.data(), s.size(), copy.mutable_data());
    return copy;
}

// Shared path of the forward wrappers with Q15 tables. Only the data width varies with Part; both
// table parameters are c32, which is why the versions with Q31 tables have their own lambdas in
// bind_fft.
template <class Part>
py::array forward_real(void (*fn)(const Word<Part> *, std::int32_t, const c32 *, const c32 *, std::int32_t,
                                  Word<Part> *),
                       py::handle x_obj, py::handle tw_obj, py::handle split_obj, py::handle stride_obj) {
    std::int32_t n = 0;
    auto x = real_input<Part>(x_obj, 8, kMaxPoints, n);
    // The samples are packed into N/2 complex words, and an N/2-point complex transform takes
    // (N/2) / 4 = N/8 triples. N = 1024 asks for 128.
    auto tw = twiddle_table<std::int16_t>(tw_obj, std::max(1, n / 8));
    const auto s = split_table<std::int16_t>(split_obj, stride_obj, n);
    // The spectrum of real input is symmetric, so the bins 0 to N/2 describe it fully: N = 8
    // yields 5 rows.
    auto out = new_array<Part>({n / 2 + 1, 2});
    {
        tamo_py::NoGil nogil;
        fn(reinterpret_cast<const Word<Part> *>(x.data()), n, words(tw), words(s.table), s.stride,
           out_words(out));
    }
    return out;
}

// The mirror of forward_real: N comes from the number of bins, and the result is one-dimensional.
template <class Part>
py::array inverse_real(void (*fn)(Word<Part> *, std::int32_t, const c32 *, const c32 *, std::int32_t,
                                  Word<Part> *),
                       py::handle s_obj, py::handle tw_obj, py::handle split_obj, py::handle stride_obj) {
    std::int32_t n = 0;
    // in is a private copy, so out_words(in) can hand it to the C function as a buffer to
    // overwrite.
    auto in = spectrum_input<Part>(s_obj, 8, kMaxPoints, n);
    auto tw = twiddle_table<std::int16_t>(tw_obj, std::max(1, n / 8));
    const auto s = split_table<std::int16_t>(split_obj, stride_obj, n);
    auto out = new_array<Part>({n});
    {
        tamo_py::NoGil nogil;
        // The function writes N/2 complex words, which fill the N samples of out exactly, in
        // order.
        fn(out_words(in), n, words(tw), words(s.table), s.stride,
           reinterpret_cast<Word<Part> *>(out.mutable_data()));
    }
    return out;
}

// The fft32x16-based real transforms: split of exactly N/4 Q15 words.
py::array_t<std::int16_t, py::array::c_style> plain_split(py::handle obj, std::int32_t n, bool front_end) {
    if (obj.is_none()) {
        // The two default sources are not interchangeable: the front-end function gets its own
        // table, which exists for one length only, while the other path can serve every N its
        // callers admit.
        if (front_end) {
            if (n != 512)
                throw py::value_error(
                    "split: the default table (OstilLib_Wt2) serves N = 512 only; pass a table");
            return py::array_t<std::int16_t, py::array::c_style>(
                {py::ssize_t{128}, py::ssize_t{2}}, reinterpret_cast<const std::int16_t *>(OstilLib_Wt2));
        }
        if (n > 1024) return split_q15(n);
        // AudWt2_1024 read with stride 1024 / N is the N-point table.
        auto t = new_array<std::int16_t>({n / 4, 2});
        // These C functions take no stride, so the entries are gathered into a compact table
        // first. For N = 512 the stride is 2, and entries 1, 3, ... 255 become entries 0 to 127.
        const std::int32_t stride = 1024 / n;
        for (std::int32_t k = 1; k <= n / 4; ++k)
            reinterpret_cast<c32 *>(t.mutable_data())[k - 1] = AudWt2_1024[k * stride - 1];
        return t;
    }
    // A longer table passes, but only its first N/4 entries correspond to k = 1..N/4. With no
    // stride here, a table for a larger N has to be thinned by the caller.
    auto t = as_complex<std::int16_t>(obj, "split");
    if (t.shape(0) < n / 4)
        throw py::value_error("split: N/4 = " + std::to_string(n / 4) + " entries needed, got " +
                              std::to_string(t.shape(0)));
    return t;
}

// A Q15 real wrapper with its defaults: forward from N samples, or inverse
// from N/2 + 1 bins.
template <class Part, bool Forward, class Fn>
void def_wrapper(py::module_ &m, const char *name, Fn fn, const std::string &doc) {
    // Fn is a free template parameter because the forward functions take a const input and the
    // inverse ones a mutable spectrum, so their pointer types differ. Forward also selects the
    // Python name of the first argument.
    m.def(
        name,
        [fn](py::handle x, py::handle tw, py::handle s, py::handle st) {
            // if constexpr is required: with an ordinary if, both calls would be compiled for each
            // fn, and one of them would not accept its pointer type.
            if constexpr (Forward)
                return forward_real<Part>(fn, x, tw, s, st);
            else
                return inverse_real<Part>(fn, x, tw, s, st);
        },
        py::arg(Forward ? "x" : "spectrum"), py::arg("twiddles") = py::none(), py::arg("split") = py::none(),
        py::arg("stride") = py::none(), doc.c_str());
}

// The fft32x16-based forward real transforms (rfft, ostilLib_rfft_32x16).
void def_plain_rfft(py::module_ &m, const char *name,
                    void (*fn)(const std::int32_t *, std::int32_t, const c32 *, const c32 *, c64 *),
                    bool front_end, const char *doc) {
    m.def(
        name,
        [fn, front_end](py::handle x_obj, py::handle tw_obj, py::handle split_obj) {
            std::int32_t n = 0;
            // N from 32 to 8192 means a half-length complex transform of 16 to 4096 points, the
            // same range that bind_fft sets for fft32x16. It also keeps N/8 at 1024 or less, so
            // the default twiddles always suffice.
            auto x = real_input<std::int32_t>(x_obj, 32, 8192, n);
            auto tw = twiddle_table<std::int16_t>(tw_obj, n / 8);
            auto split = plain_split(split_obj, n, front_end);
            auto out = new_array<std::int32_t>({n / 2 + 1, 2});
            {
                tamo_py::NoGil nogil;
                fn(x.data(), n, words(tw), words(split), out_words(out));
            }
            return out;
        },
        py::arg("x"), py::arg("twiddles") = py::none(), py::arg("split") = py::none(), doc);
}

// The C butterflies work in place, so the input is copied and the copy is transformed and
// returned. The work is a few operations, and the GIL stays held throughout.
template <class Part, int Count>
py::array butterfly(void (*fn)(Word<Part> *), py::handle p_obj) {
    auto p = as_complex<Part>(p_obj, "p");
    // The count must match exactly, because fn receives a bare pointer and no length.
    if (p.shape(0) != Count)
        throw py::value_error("p: expected " + std::to_string(Count) + " complex values, got " +
                              std::to_string(p.shape(0)));
    auto out = new_array<Part>({Count, 2});
    std::copy_n(p.data(), 2 * Count, out.mutable_data());
    fn(out_words(out));
    return out;
}

template <class Part, int Count>
void def_butterfly(py::module_ &m, const char *name, void (*fn)(Word<Part> *)) {
    const std::string doc = std::string(name) + "(p) -> ndarray: the butterfly on " + std::to_string(Count) +
                            " complex values, p (" + std::to_string(Count) + ", 2) " + dtype_name<Part>() +
                            "; returns a new array.";
    m.def(
        name, [fn](py::handle p) { return butterfly<Part, Count>(fn, p); }, py::arg("p"), doc.c_str());
}

// Rows of b broadcast against a: the same count, or one row.
template <class P>
const P *row(const py::array_t<P, py::array::c_style> &b, py::ssize_t i) {
    // Each row holds two integers, hence the factor 2. A single row is reused for every i; this
    // relies on same_rows having accepted b, as no bound is checked here.
    return b.data() + 2 * (b.shape(0) == 1 ? 0 : i);
}

// Broadcasting goes one way: the first operand sets the number of rows. With z of 5 rows, w may
// have 5 or 1; with z of 1 row, a w of 5 rows is refused.
template <class P>
void same_rows(const py::array_t<P, py::array::c_style> &b, py::ssize_t rows, const char *name) {
    if (b.shape(0) != rows && b.shape(0) != 1)
        throw py::value_error(std::string(name) + ": expected " + std::to_string(rows) + " rows or 1, got " +
                              std::to_string(b.shape(0)));
}

// The result has one row per row of z. The two parts of z are passed separately, whereas w is
// packed into a c32 word first.
py::array cmult32x16(py::handle z_obj, py::handle w_obj) {
    auto z = as_complex<std::int32_t>(z_obj, "z");
    auto w = as_complex<std::int16_t>(w_obj, "w");
    same_rows(w, z.shape(0), "w");
    auto out = new_array<std::int32_t>({z.shape(0), 2});
    for (py::ssize_t i = 0; i < z.shape(0); ++i) {
        const std::int16_t *wi = row(w, i);
        const c64 r = L_cmult32x16(z.data()[2 * i], z.data()[2 * i + 1], c32_complex_s16_s16(wi[0], wi[1]));
        reinterpret_cast<c64 *>(out.mutable_data())[i] = r;
    }
    return out;
}

// Here acc sets the number of rows and z and w may each be a single row, independently of one
// another. The sums go to a new array, so acc itself is not updated.
py::array mac_cmult32x16(py::handle acc_obj, py::handle z_obj, py::handle w_obj) {
    auto acc = as_complex<std::int32_t>(acc_obj, "acc");
    auto z = as_complex<std::int32_t>(z_obj, "z");
    auto w = as_complex<std::int16_t>(w_obj, "w");
    same_rows(z, acc.shape(0), "z");
    same_rows(w, acc.shape(0), "w");
    auto out = new_array<std::int32_t>({acc.shape(0), 2});
    for (py::ssize_t i = 0; i < acc.shape(0); ++i) {
        const std::int32_t *zi = row(z, i);
        const std::int16_t *wi = row(w, i);
        reinterpret_cast<c64 *>(out.mutable_data())[i] = L_mac_cmult32x16(
            acc.data()[2 * i], acc.data()[2 * i + 1], zi[0], zi[1], c32_complex_s16_s16(wi[0], wi[1]));
    }
    return out;
}

// Both operands are Q31 here, so w is converted to int32 and its parts are passed unpacked. An
// int16 Q15 factor belongs to L_cmult32x16 instead.
py::array cmult32x32r(py::handle z_obj, py::handle w_obj) {
    auto z = as_complex<std::int32_t>(z_obj, "z");
    auto w = as_complex<std::int32_t>(w_obj, "w");
    same_rows(w, z.shape(0), "w");
    auto out = new_array<std::int32_t>({z.shape(0), 2});
    for (py::ssize_t i = 0; i < z.shape(0); ++i) {
        const std::int32_t *wi = row(w, i);
        reinterpret_cast<c64 *>(out.mutable_data())[i] =
            L_cmult32x32r(z.data()[2 * i], z.data()[2 * i + 1], wi[0], wi[1]);
    }
    return out;
}

// Accepts any shape. The array is contiguous, so one flat loop covers all dimensions and the
// result repeats the input's shape.
py::array bitrev(py::handle v_obj, long long bits) {
    auto v = as_array<std::int32_t>(v_obj, "value");
    const auto b = narrow<std::int32_t>(bits, "bits");
    py::array_t<std::int32_t, py::array::c_style> out(
        std::vector<py::ssize_t>(v.shape(), v.shape() + v.ndim()));
    for (py::ssize_t i = 0; i < v.size(); ++i) out.mutable_data()[i] = bitrev_s32(v.data()[i], b);
    return out;
}

}  // namespace

void bind_fft(py::module_ &parent) {
    py::module_ m = parent.def_submodule(
        "fft",
        "Every transform family of the library on NumPy integer arrays. Complex data are (N, 2) arrays, real "
        "part "
        "first: int16 for Q15 (c32) data, int32 for Q31 (c64) data. Twiddle and split tables default to the "
        "library's; the Q31 family builds its tables with twiddles_q31 and split_q31.");
    py::module_ owner = parent;  // keeps the static tables' views valid

    // The row counts are written by hand, since table_view sees only a pointer; a count that is
    // too large would expose memory beyond the table. A split table for N points has N/4 rows, and
    // AudWtwiddles has 3 * 1024.
    m.attr("AudWtwiddles") = table_view<std::int16_t>(AudWtwiddles, 3072, owner);
    m.attr("OstilLib_Wt2") = table_view<std::int16_t>(OstilLib_Wt2, 128, owner);
    m.attr("AudWt2_1024") = table_view<std::int16_t>(AudWt2_1024, 256, owner);
    m.attr("AudWt2_512") = table_view<std::int16_t>(AudWt2_512, 128, owner);
    m.attr("AudWt2_256") = table_view<std::int16_t>(AudWt2_256, 64, owner);
    m.attr("AudWt2_64") = table_view<std::int16_t>(AudWt2_64, 16, owner);
    m.attr("AudWt2_32") = table_view<std::int16_t>(AudWt2_32, 8, owner);

    m.def(
        "twiddles_q31",
        [](long long triples) {
            // The range is checked on the 64-bit value, before the cast to int32 below, so an
            // oversized request cannot wrap to a small one.
            if (triples < 1 || triples > (1 << 22))
                throw py::value_error("triples = " + std::to_string(triples) + ": expected 1..4194304");
            auto t = new_array<std::int32_t>({3 * triples, 2});
            tamo_fft_twiddles_q31(reinterpret_cast<c64 *>(t.mutable_data()),
                                  static_cast<std::int32_t>(triples));
            return t;
        },
        py::arg("triples"),
        "twiddles_q31(triples) -> int32 (3 * triples, 2): the Q31 twiddle-triple table (AudWtwiddles' "
        "layout) for "
        "transforms of up to 4 * triples points.");
    m.def(
        "split_q31",
        [](long long n) {
            // 2^30 is the largest power of two an int32 can hold, so this builder goes beyond the
            // lengths the transforms accept. The lower limit of 4 guarantees at least one entry.
            const std::int32_t N = transform_length(n, 4, 1 << 30, "N");
            auto t = new_array<std::int32_t>({N / 4, 2});
            tamo_fft_split_q31(reinterpret_cast<c64 *>(t.mutable_data()), N);
            return t;
        },
        py::arg("N"),
        "split_q31(N) -> int32 (N/4, 2): the Q31 split table (sin, cos of 2 pi k / N, k = 1..N/4) of an "
        "N-point "
        "real transform.");

    // Uses the same helper as the defaults, so a table obtained here and passed back gives the
    // same result as leaving the argument out, and spares the repeated sine and cosine work for N
    // > 1024.
    m.def(
        "split_q15",
        [](long long n) { return split_q15(transform_length(n, 4, kMaxPoints, "N")); }, py::arg("N"),
        "split_q15(N) -> int16 (N/4, 2): the Q15 split table (sin, cos of 2 pi k / N, k = 1..N/4, rounded to "
        "nearest, 32768 clamped to 32767) of an N-point real transform, by the rule of the AudWt2_ tables "
        "(equal to AudWt2_1024 read with stride 1024 / N for N <= 1024). The real transforms build it "
        "themselves for N > 1024.");

    const std::string c16 =
        " x: int16 (N, 2) Q15, N a power of two >= 4; twiddles: int16 (>= 3N/4, 2) Q15, "
        "default AudWtwiddles (N <= 4096). Returns int16 (N, 2).";
    // The first template argument is the width of the data and the second that of the twiddles.
    // They must match the C prototype, or the function pointer does not convert.
    def_complex<std::int16_t, std::int16_t>(
        m, "sfft16x16", sfft16x16, 4, kMaxPoints,
        "sfft16x16(x, twiddles=None): forward, averaging (DFT / N), plan A." + c16);
    def_complex<std::int16_t, std::int16_t>(m, "fft16x16", fft16x16, 4, kMaxPoints,
                                            "fft16x16(x, twiddles=None): forward, saturating, plan A." + c16);
    def_complex<std::int16_t, std::int16_t>(
        m, "cmplxfft", cmplxfft, 4, kMaxPoints,
        "cmplxfft(x, twiddles=None): forward, averaging (DFT / N), plan B." + c16);
    def_complex<std::int16_t, std::int16_t>(
        m, "cmplxifft", cmplxifft, 4, kMaxPoints,
        "cmplxifft(x, twiddles=None): inverse, saturating, without 1/N." + c16);
    const std::string c3216 =
        " x: int32 (N, 2) Q31, N a power of two >= 4; twiddles: int16 (>= 3N/4, 2) Q15, "
        "default AudWtwiddles (N <= 4096). Returns int32 (N, 2).";
    def_complex<std::int32_t, std::int16_t>(
        m, "cmplxfft32x16_scaled", cmplxfft32x16_scaled, 4, kMaxPoints,
        "cmplxfft32x16_scaled(x, twiddles=None): forward, averaging (DFT / N)." + c3216);
    def_complex<std::int32_t, std::int16_t>(
        m, "cmplxifft32x16_scaled", cmplxifft32x16_scaled, 4, kMaxPoints,
        "cmplxifft32x16_scaled(x, twiddles=None): inverse, averaging (with 1/N)." + c3216);
    def_complex<std::int32_t, std::int16_t>(m, "cmplxifft32x16", cmplxifft32x16, 4, kMaxPoints,
                                            "cmplxifft32x16(x, twiddles=None): inverse, saturating." + c3216);
    const std::string fft3216 = " x: int32 (N, 2), N = 16..4096; twiddles as above. Returns int32 (N, 2).";
    // The upper limit of 4096 needs 1024 triples, exactly what the default table holds, so leaving
    // out the twiddles never fails here.
    def_complex<std::int32_t, std::int16_t>(
        m, "fft32x16", fft32x16, 16, 4096,
        "fft32x16(x, twiddles=None): forward, unscaled, saturating." + fft3216);
    def_complex<std::int32_t, std::int16_t>(m, "ifft32x16", ifft32x16, 16, 4096,
                                            "ifft32x16(x, twiddles=None): inverse, scaled by 1/N." + fft3216);
    const std::string c3232 =
        " x: int32 (N, 2) Q31, N a power of two >= 4; twiddles: int32 (>= 3N/4, 2) Q31, "
        "default twiddles_q31(N / 4). Returns int32 (N, 2).";
    // With int32 twiddles the default is computed on each call for the N at hand, so no length in
    // the range requires a table from the caller. For repeated transforms of one size it pays to
    // build it once.
    def_complex<std::int32_t, std::int32_t>(m, "cmplxfft32x32", cmplxfft32x32, 4, kMaxPoints,
                                            "cmplxfft32x32(x, twiddles=None): forward, saturating." + c3232);
    def_complex<std::int32_t, std::int32_t>(
        m, "cmplxifft32x32_scaled", cmplxifft32x32_scaled, 4, kMaxPoints,
        "cmplxifft32x32_scaled(x, twiddles=None): inverse, averaging (with 1/N)." + c3232);

    // fft32x16-based real transforms.
    def_plain_rfft(
        m, "rfft", rfft, false,
        "rfft(x, twiddles=None, split=None) -> int32 (N/2 + 1, 2): forward FFT of N real int32 samples "
        "(N = 32..8192) through fft32x16, unscaled. split: int16 (N/4, 2) Q15 (sin, cos), default "
        "AudWt2_1024 read with stride 1024 / N (N <= 1024), split_q15(N) above.");
    // Written out instead of sharing a helper, since its C function takes a mutable spectrum and
    // writes plain int32 samples. The limits mirror those of rfft, so a spectrum from one is
    // accepted by the other.
    m.def(
        "rifft",
        [](py::handle s_obj, py::handle tw_obj, py::handle split_obj) {
            std::int32_t n = 0;
            auto in = spectrum_input<std::int32_t>(s_obj, 32, 8192, n);
            auto tw = twiddle_table<std::int16_t>(tw_obj, n / 8);
            auto split = plain_split(split_obj, n, false);
            auto out = new_array<std::int32_t>({n});
            {
                tamo_py::NoGil nogil;
                rifft(out_words(in), n, words(tw), words(split), out.mutable_data());
            }
            return out;
        },
        py::arg("spectrum"), py::arg("twiddles") = py::none(), py::arg("split") = py::none(),
        "rifft(spectrum, twiddles=None, split=None) -> int32 (N,): inverse of rfft from N/2 + 1 bins, scaled "
        "by "
        "1/N (the spectrum is not changed).");
    // The true argument selects the front-end default in plain_split, so lengths other than 512
    // work only with a split table from the caller.
    def_plain_rfft(
        m, "ostilLib_rfft_32x16", ostilLib_rfft_32x16, true,
        "ostilLib_rfft_32x16(x, twiddles=None, split=None) -> int32 (N/2 + 1, 2): the front end's real "
        "FFT (split at full scale, then halved); split defaults to OstilLib_Wt2 (N = 512).");
    m.def(
        "ostilLib_realft",
        [](py::handle x_obj) {
            std::int32_t n = 0;
            // Equal limits admit N = 512 alone. The C function takes neither a length nor tables,
            // so this check is what matches the buffer to it.
            auto x = real_input<std::int32_t>(x_obj, 512, 512, n);
            // 257 is 512 / 2 + 1 bins.
            auto out = new_array<std::int32_t>({257, 2});
            {
                tamo_py::NoGil nogil;
                ostilLib_realft(x.data(), out_words(out));
            }
            return out;
        },
        py::arg("x"), "ostilLib_realft(x) -> int32 (257, 2): 512 int32 samples in, 257 bins out.");

    // Real wrappers: N real samples as N/2 complex words, stride into the split table.
    const char *wrap_doc =
        " N a power of two >= 8; twiddles: (>= 3N/8, 2) int16 Q15, default AudWtwiddles; split: int16 Q15 "
        "(sin, "
        "cos) read at entry k * stride - 1, default AudWt2_1024 with stride 1024 / N (N <= 1024), split_q15(N) above.";
    // The true selects the forward path, from samples to bins. As with def_complex, Part cannot be
    // deduced from the function pointer and is spelled out.
    def_wrapper<std::int16_t, true>(
        m, "Qirvo_rfft", Qirvo_rfft,
        std::string("Qirvo_rfft(x, twiddles=None, split=None, stride=None) -> int16 (N/2 + 1, 2): 2 X[k] / N "
                    "of N int16 samples.") +
            wrap_doc);
    // Forward and inverse share one scaling: the forward result 2 X / N is what this expects as
    // input, so a spectrum must not be rescaled between the two.
    def_wrapper<std::int16_t, false>(
        m, "Qirvo_rifft", Qirvo_rifft,
        std::string(
            "Qirvo_rifft(spectrum, ...) -> int16 (N,): from the spectrum 2 X / N (int16 (N/2 + 1, 2)), "
            "x; saturating.") +
            wrap_doc);
    def_wrapper<std::int32_t, true>(
        m, "Qirvo_rfft_32x16_scaled", Qirvo_rfft_32x16_scaled,
        std::string("Qirvo_rfft_32x16_scaled(x, ...) -> int32 (N/2 + 1, 2): 2 X[k] / N of N int32 samples.") +
            wrap_doc);
    def_wrapper<std::int32_t, true>(
        m, "Qirvo_rfft_32x16", Qirvo_rfft_32x16,
        std::string("Qirvo_rfft_32x16(x, ...) -> int32 (N/2 + 1, 2): X[k] of N int32 samples, unscaled.") +
            wrap_doc);
    def_wrapper<std::int32_t, false>(
        m, "Qirvo_rifft_32x16_scaled", Qirvo_rifft_32x16_scaled,
        std::string("Qirvo_rifft_32x16_scaled(spectrum, ...) -> int32 (N,): x from the spectrum X.") +
            wrap_doc);
    // Follows the steps of forward_real, but both tables are int32, so a Q15 table meant for the
    // other wrappers does not have the right scale here.
    m.def(
        "Qirvo_rfft_32x32",
        [](py::handle x_obj, py::handle tw_obj, py::handle s_obj, py::handle st) {
            std::int32_t n = 0;
            auto x = real_input<std::int32_t>(x_obj, 8, kMaxPoints, n);
            auto tw = twiddle_table<std::int32_t>(tw_obj, std::max(1, n / 8));
            // Without a split argument this builds N/4 Q31 entries at stride 1; a table from the
            // caller may still be read with a larger stride.
            const auto s = split_table<std::int32_t>(s_obj, st, n);
            auto out = new_array<std::int32_t>({n / 2 + 1, 2});
            {
                tamo_py::NoGil nogil;
                Qirvo_rfft_32x32(reinterpret_cast<const c64 *>(x.data()), n, words(tw), words(s.table),
                                 s.stride, out_words(out));
            }
            return out;
        },
        py::arg("x"), py::arg("twiddles") = py::none(), py::arg("split") = py::none(),
        py::arg("stride") = py::none(),
        "Qirvo_rfft_32x32(x, twiddles=None, split=None, stride=None) -> int32 (N/2 + 1, 2): X[k] of N int32 "
        "samples; Q31 tables, default twiddles_q31(N / 8) and split_q31(N).");
    // Two arguments have similar names: s_obj_in is the spectrum and s_obj the split table. The
    // spectrum is copied by spectrum_input before the C function gets it as a mutable buffer.
    m.def(
        "Qirvo_rifft_32x32_scaled",
        [](py::handle s_obj_in, py::handle tw_obj, py::handle s_obj, py::handle st) {
            std::int32_t n = 0;
            auto in = spectrum_input<std::int32_t>(s_obj_in, 8, kMaxPoints, n);
            auto tw = twiddle_table<std::int32_t>(tw_obj, std::max(1, n / 8));
            const auto s = split_table<std::int32_t>(s_obj, st, n);
            auto out = new_array<std::int32_t>({n});
            {
                tamo_py::NoGil nogil;
                Qirvo_rifft_32x32_scaled(out_words(in), n, words(tw), words(s.table), s.stride,
                                         reinterpret_cast<c64 *>(out.mutable_data()));
            }
            return out;
        },
        py::arg("spectrum"), py::arg("twiddles") = py::none(), py::arg("split") = py::none(),
        py::arg("stride") = py::none(),
        "Qirvo_rifft_32x32_scaled(spectrum, ...) -> int32 (N,): x from the spectrum X; Q31 tables as "
        "Qirvo_rfft_32x32.");

    // Products and bit reversal, element-wise over rows.
    m.def("L_cmult32x16", &cmult32x16, py::arg("z"), py::arg("w"),
          "L_cmult32x16(z, w) -> int32 (N, 2): z * w per row, z int32 (N, 2) Q31, w int16 (N, 2) or (1, 2) "
          "Q15; "
          "rounded (ties up), saturated.");
    m.def(
        "L_mac_cmult32x16", &mac_cmult32x16, py::arg("acc"), py::arg("z"), py::arg("w"),
        "L_mac_cmult32x16(acc, z, w) -> int32 (N, 2): acc + z * w per row, each partial product rounded and "
        "each addition saturated.");
    m.def("L_cmult32x32r", &cmult32x32r, py::arg("z"), py::arg("w"),
          "L_cmult32x32r(z, w) -> int32 (N, 2): z * w in Q31 per row, both int32 (N, 2); shifts floor.");
    // Unlike the products above, this takes integers of any shape and not complex rows. One bits
    // value applies to the whole array.
    m.def("bitrev_s32", &bitrev, py::arg("value"), py::arg("bits"),
          "bitrev_s32(value, bits) -> int32 array: the low `bits` bits of each value reversed.");

    // Butterflies on 2 or 4 consecutive complex values.
    def_butterfly<std::int32_t, 2>(m, "butterfly_radix2_32x16", butterfly_radix2_32x16);
    // The number in the template arguments is how many complex words the C function touches. The
    // pointer type carries no count, so a 2 given for a radix-4 function would compile and run
    // past the buffer.
    def_butterfly<std::int32_t, 2>(m, "butterfly_radix2_scaled_32x16", butterfly_radix2_scaled_32x16);
    def_butterfly<std::int32_t, 4>(m, "butterfly_radix4_32x16", butterfly_radix4_32x16);
    def_butterfly<std::int32_t, 4>(m, "butterfly_radix4_scaled_32x16", butterfly_radix4_scaled_32x16);
    // From here the words are c32, so the Python argument is int16.
    def_butterfly<std::int16_t, 2>(m, "sButterflyRadix2_c32", sButterflyRadix2_c32);
    def_butterfly<std::int16_t, 2>(m, "ifftButterflyRadix2_c32", ifftButterflyRadix2_c32);
    def_butterfly<std::int16_t, 2>(m, "ButterflyRadix2Scaled", ButterflyRadix2Scaled);
    def_butterfly<std::int16_t, 2>(m, "ButterflyRadix2_c32", ButterflyRadix2_c32);
    def_butterfly<std::int16_t, 2>(m, "ifftButterflyRadix2", ifftButterflyRadix2);
    def_butterfly<std::int16_t, 4>(m, "sButterflyRadix4qv3_c32", sButterflyRadix4qv3_c32);
    def_butterfly<std::int16_t, 4>(m, "ButterflyRadix4Scaled", ButterflyRadix4Scaled);
    def_butterfly<std::int16_t, 4>(m, "sButterflyRadix4_c32", sButterflyRadix4_c32);
    def_butterfly<std::int16_t, 4>(m, "ButterflyRadix4qv3_c32", ButterflyRadix4qv3_c32);
    def_butterfly<std::int16_t, 4>(m, "ButterflyRadix4_c32", ButterflyRadix4_c32);
    def_butterfly<std::int16_t, 4>(m, "ifftButterflyRadix4qv3_c32", ifftButterflyRadix4qv3_c32);
    def_butterfly<std::int16_t, 4>(m, "ifftButterflyRadix4_c32", ifftButterflyRadix4_c32);
    def_butterfly<std::int16_t, 4>(m, "ifftButterflyRadix4", ifftButterflyRadix4);
    // Back to c64 words. A wrong element type would not compile, as c32 and c64 are distinct
    // pointer targets.
    def_butterfly<std::int32_t, 2>(m, "ButterflyRadix2_32x16", ButterflyRadix2_32x16);
    def_butterfly<std::int32_t, 2>(m, "ifftButterflyRadix2_32x16", ifftButterflyRadix2_32x16);
    def_butterfly<std::int32_t, 2>(m, "ButterflyRadix2_c64", ButterflyRadix2_c64);
    def_butterfly<std::int32_t, 2>(m, "ButterflyRadix2Scaled_32x16", ButterflyRadix2Scaled_32x16);
    def_butterfly<std::int32_t, 2>(m, "ifftButterflyRadix2Scaled_32x16", ifftButterflyRadix2Scaled_32x16);
    def_butterfly<std::int32_t, 2>(m, "ifftButterflyRadix2_c64", ifftButterflyRadix2_c64);
    def_butterfly<std::int32_t, 4>(m, "ButterflyRadix4_32x16", ButterflyRadix4_32x16);
    def_butterfly<std::int32_t, 4>(m, "ButterflyRadix4_c64", ButterflyRadix4_c64);
    def_butterfly<std::int32_t, 4>(m, "ButterflyRadix4Scaled_32x16", ButterflyRadix4Scaled_32x16);
    def_butterfly<std::int32_t, 4>(m, "ifftButterflyRadix4_32x16", ifftButterflyRadix4_32x16);
    def_butterfly<std::int32_t, 4>(m, "ifftButterflyRadix4Scaled_32x16", ifftButterflyRadix4Scaled_32x16);
    def_butterfly<std::int32_t, 4>(m, "ifftButterflyRadix4_c64", ifftButterflyRadix4_c64);
}

}  // namespace tamo_py
