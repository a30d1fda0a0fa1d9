// SPDX-License-Identifier: Apache-2.0
// tamo.fixedpoint: the filters as objects that carry their state, and the
// scalar functions (square root, logarithm, exponential, dividers, the
// estimates, the primitives) as element-wise functions on NumPy arrays.
// Array arguments broadcast against each other; scalar parameters (formats,
// shifts) are plain integers.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "arrays.hpp"
#include "nogil.hpp"
#include "tamo/fixedpoint.h"

namespace tamo_py {
namespace {

// Exposes fixed-point C functions to Python in two forms. Stateless functions go through map1,
// map2 or map3, which convert the arguments, broadcast them, refuse elements outside the domain
// and only then loop over raw buffers without the GIL. Functions that yield a mantissa and an
// exponent pack both into one int64, so they fit the same loops, and unpack splits the result.
// Filters are classes that own their coefficients and state and guard the state with a mutex,
// because processing runs with the GIL released. bind_fixedpoint registers everything, using small
// local lambdas for groups with a common signature.
std::vector<py::ssize_t> shape_of(const py::array &a) { return {a.shape(), a.shape() + a.ndim()}; }

// The inputs broadcast to one shape, each C-contiguous.
template <class... T>
std::vector<py::array> broadcast(const py::array_t<T, py::array::c_style> &...in) {
    // broadcast_arrays returns views in which a repeated axis has stride zero. The loops below
    // index flat buffers, so each view is then copied into contiguous form: shapes (3, 1) and (4,)
    // become two arrays of 12 elements.
    py::tuple b = py::module_::import("numpy").attr("broadcast_arrays")(in...);
    std::vector<py::array> out;
    // np.array(order="C") keeps a 0-d array 0-d (ascontiguousarray would not).
    for (py::handle h : b) out.push_back(py::module_::import("numpy").attr("array")(h, py::arg("order") = "C"));
    return out;
}

// A result as NumPy scalar when every input was a scalar (as NumPy's own
// element-wise functions do), else the array.
py::object result(py::array out, bool scalar) {
    // Indexing a 0-d array with the empty tuple yields a NumPy scalar that keeps the dtype, so an
    // int32 result does not turn into a plain Python int.
    return scalar ? out.attr("__getitem__")(py::tuple()) : py::object(out);
}

// No domain check: every argument is valid.
struct AnyArguments {
    // Takes any number of arguments, so one default fits both the one-argument and the
    // two-argument map.
    template <class... V>
    const char *operator()(V...) const {
        return nullptr;
    }
};

// ValueError for the first element whose arguments the domain refuses
// (domain returns what is wrong, or null), naming its index and values.
template <class D, class... P>
void check_domain(D domain, py::ssize_t n, const char *names, const P *...p) {
    // bad and why are set together: a non-null why means bad is a valid index. An empty input
    // leaves both untouched and passes.
    py::ssize_t bad = -1;
    const char *why = nullptr;
    {
        // Only buffers and plain values are used in this scope, so a domain function must not call
        // into Python. The message is put together after the scope has closed.
        tamo_py::NoGil nogil;
        // The test on why ends the loop at the first refusal, so the reported index is the lowest
        // one.
        for (py::ssize_t i = 0; i < n && !why; ++i)
            if ((why = domain(p[i]...))) bad = i;
    }
    if (!why) return;
    std::string values;
    ((values += (values.empty() ? "" : ", ") + std::to_string(p[bad])), ...);
    // The index is flat, in C order over the broadcast shape: for shape (3, 4), index 6 is element
    // [1, 2].
    throw py::value_error(std::string(why) + " at index " + std::to_string(bad) + " (" + names + " = " + values +
                          "); check=False gives the library's own answer there");
}

// Template order is result type, then argument type. The domain check covers the whole input
// before f runs at all, so f never sees a refused element and a call either fails or yields a
// complete result. f runs without the GIL and must not touch Python objects.
template <class R, class A, class F, class D = AnyArguments>
py::object map1(py::handle a_obj, const char *na, F f, D domain = {}) {
    auto a = as_array<A>(a_obj, na);
    py::array_t<R, py::array::c_style> out(shape_of(a));
    const A *pa = a.data();
    R *po = out.mutable_data();
    const py::ssize_t n = a.size();
    check_domain(domain, n, na, pa);
    {
        tamo_py::NoGil nogil;
        for (py::ssize_t i = 0; i < n; ++i) po[i] = f(pa[i]);
    }
    // Decided by the input's own dimensions: a 0-d input gives a scalar, an array of one element
    // still gives an array.
    return result(out, a.ndim() == 0);
}

// As map1, with both inputs brought to a common shape first; a and b may have different element
// types.
template <class R, class A, class B, class F, class D = AnyArguments>
py::object map2(py::handle a_obj, py::handle b_obj, const char *na, const char *nb, F f, D domain = {}) {
    auto a0 = as_array<A>(a_obj, na);
    auto b0 = as_array<B>(b_obj, nb);
    std::vector<py::array> ab;
    // NumPy's own exception would not name the arguments, so it is replaced by one that gives the
    // names and the original shapes.
    try {
        ab = broadcast<A, B>(a0, b0);
    } catch (py::error_already_set &) {
        throw py::value_error(std::string(na) + " and " + nb + ": shapes " + shape_text(a0) + " and " +
                              shape_text(b0) + " do not broadcast");
    }
    py::array_t<R, py::array::c_style> out(shape_of(ab[0]));
    // broadcast returns untyped arrays. The casts rely on its order, a first and b second, and on
    // each element keeping the type that as_array gave it.
    const A *pa = static_cast<const A *>(ab[0].data());
    const B *pb = static_cast<const B *>(ab[1].data());
    R *po = out.mutable_data();
    const py::ssize_t n = out.size();
    // The joined name is a temporary that lives until the call returns, which is long enough
    // because check_domain does not keep the pointer.
    check_domain(domain, n, (std::string(na) + ", " + nb).c_str(), pa, pb);
    {
        tamo_py::NoGil nogil;
        for (py::ssize_t i = 0; i < n; ++i) po[i] = f(pa[i], pb[i]);
    }
    // Looks at a0 and b0, the inputs before broadcasting. A scalar with an array of shape (1,)
    // gives an array of shape (1,).
    return result(out, a0.ndim() == 0 && b0.ndim() == 0);
}

// The three-argument form has no domain parameter, so a function bound through it must accept
// every input value.
template <class R, class A, class B, class C, class F>
py::object map3(py::handle a_obj, py::handle b_obj, py::handle c_obj, const char *na, const char *nb,
                const char *nc, F f) {
    auto a0 = as_array<A>(a_obj, na);
    auto b0 = as_array<B>(b_obj, nb);
    auto c0 = as_array<C>(c_obj, nc);
    std::vector<py::array> abc;
    try {
        abc = broadcast<A, B, C>(a0, b0, c0);
    } catch (py::error_already_set &) {
        throw py::value_error(std::string(na) + ", " + nb + " and " + nc + ": shapes do not broadcast");
    }
    py::array_t<R, py::array::c_style> out(shape_of(abc[0]));
    const A *pa = static_cast<const A *>(abc[0].data());
    const B *pb = static_cast<const B *>(abc[1].data());
    const C *pc = static_cast<const C *>(abc[2].data());
    R *po = out.mutable_data();
    const py::ssize_t n = out.size();
    {
        tamo_py::NoGil nogil;
        for (py::ssize_t i = 0; i < n; ++i) po[i] = f(pa[i], pb[i], pc[i]);
    }
    return result(out, a0.ndim() == 0 && b0.ndim() == 0 && c0.ndim() == 0);
}

// Divisors: zero refused unless check=False.
template <class V>
const char *zero_divisor(V, V b) {
    // The dividend is unnamed because it plays no part; it is there so that the signature matches
    // the element pairs map2 passes.
    return b == 0 ? "b: zero divisor" : nullptr;
}

// A packed (mantissa, exponent) result (an int64 array, or scalar) as two
// int32 arrays (or scalars).
py::tuple unpack(py::object packed) {
    // Accepts what map1 and map2 return in either form. A NumPy scalar comes back as a 0-d array,
    // so the test on ndim below restores scalars in the output.
    auto p = as_array<std::int64_t>(packed, "packed");
    py::array_t<std::int32_t, py::array::c_style> m(shape_of(p)), e(shape_of(p));
    for (py::ssize_t i = 0; i < p.size(); ++i) {
        // The cast keeps the low 32 bits and reads them as signed. For a packed word with high
        // half 3 and low half 0xFFFFFFFB this gives m = -5 and e = 3.
        m.mutable_data()[i] = static_cast<std::int32_t>(p.data()[i]);
        // The right shift keeps the sign, so a negative exponent survives.
        e.mutable_data()[i] = static_cast<std::int32_t>(p.data()[i] >> 32);
    }
    const bool scalar = p.ndim() == 0;
    return py::make_tuple(result(m, scalar), result(e, scalar));
}

std::int16_t q_format(long long v, const char *name) {
    // Checked before narrowing to int16; otherwise 65539 would wrap to 3 and pass as a valid
    // format.
    if (v < 0 || v > 31)
        throw py::value_error(std::string(name) + " = " + std::to_string(v) + ": expected 0..31");
    return static_cast<std::int16_t>(v);
}

// Biquad coefficients: b (3,) and a (2,) int32.
struct Coefficients {
    std::int32_t b[3];
    std::int32_t a[2];
    // Counts of integer bits for b and a, each 0..31 as enforced by q_format.
    std::int16_t qb, qa;
};

// The lengths are checked before the fixed-size copies, which would otherwise read past a short
// array. The struct holds copies, so changing the caller's arrays later does not affect an
// existing filter.
Coefficients coefficients(py::handle b_obj, py::handle a_obj, long long qb, long long qa) {
    auto b = as_array<std::int32_t>(b_obj, "b", 1);
    auto a = as_array<std::int32_t>(a_obj, "a", 1);
    if (b.shape(0) != 3)
        throw py::value_error("b: expected 3 coefficients (b0, b1, b2), got " + shape_text(b));
    if (a.shape(0) != 2) throw py::value_error("a: expected 2 coefficients (a1, a2), got " + shape_text(a));
    Coefficients c{};
    std::copy_n(b.data(), 3, c.b);
    std::copy_n(a.data(), 2, c.a);
    c.qb = q_format(qb, "qb");
    c.qa = q_format(qa, "qa");
    return c;
}

// A biquad in transposed direct form II with its state; Sample is the
// sample type, State the state word.
template <class Sample, class State>
class Biquad {
public:
    using Fn = std::function<void(const Sample *, Sample *, std::int32_t, const std::int32_t *,
                                  const std::int32_t *, State *, std::int16_t, std::int16_t)>;
    // Fn is a std::function so that both a plain C function and a lambda fit. Invalid coefficients
    // throw here, so no half-built filter reaches Python.
    Biquad(Fn fn, py::handle b, py::handle a, long long qb, long long qa)
        : fn_(std::move(fn)), c_(coefficients(b, a, qb, qa)) {}

    py::array process(py::handle x_obj) {
        auto x = as_array<Sample>(x_obj, "x", 1);
        // The C function takes its sample count as int32, so a longer array has to be split over
        // several calls.
        if (x.shape(0) > INT32_MAX) throw py::value_error("x: more than 2^31 - 1 samples");
        auto out = new_array<Sample>({x.shape(0)});
        {
            // The GIL is released before the lock is taken, and the lock, declared later, is freed
            // first on exit. In the opposite order a thread could hold the mutex while waiting for
            // the GIL as another, inside state(), held the GIL while waiting for the mutex, and
            // neither could go on.
            tamo_py::NoGil nogil;
            const std::lock_guard lock(mutex_);
            // state_ is passed as a mutable pointer and updated in place; that is how the next
            // call continues where this one stopped.
            fn_(x.data(), out.mutable_data(), static_cast<std::int32_t>(x.shape(0)), c_.b, c_.a, state_,
                c_.qb, c_.qa);
        }
        return out;
    }
    py::array state() {
        const std::lock_guard lock(mutex_);
        // With no base object pybind11 copies the two words, so the returned array is a snapshot
        // and writing to it does not alter the filter. Assigning to the property does.
        return py::array_t<State>(2, state_);
    }
    void set_state(py::handle s_obj) {
        // Conversion and length check come before the lock and the copy, so a bad value leaves the
        // current state intact.
        auto s = as_array<State>(s_obj, "state", 1);
        if (s.shape(0) != 2) throw py::value_error("state: expected 2 values, got " + shape_text(s));
        const std::lock_guard lock(mutex_);
        std::copy_n(s.data(), 2, state_);
    }
    void reset() {
        const std::lock_guard lock(mutex_);
        state_[0] = state_[1] = 0;
    }

private:
    Fn fn_;
    Coefficients c_;
    State state_[2] = {0, 0};
    // Guards state_ alone: fn_ and c_ are set in the constructor and only read afterwards. A mutex
    // also makes the class neither copyable nor movable.
    std::mutex mutex_;
};

template <class Sample, class State>
void def_biquad(py::module_ &m, const char *name, typename Biquad<Sample, State>::Fn fn,
                const std::string &doc) {
    using B = Biquad<Sample, State>;
    py::class_<B>(m, name, doc.c_str())
        .def(py::init([fn](py::handle b, py::handle a, long long qb, long long qa) {
                 // The factory returns a unique_ptr since the object cannot be moved. fn is
                 // captured by value because this lambda outlives def_biquad.
                 return std::make_unique<B>(fn, b, a, qb, qa);
             }),
             py::arg("b"), py::arg("a"), py::arg("qb"), py::arg("qa"))
        .def("process", &B::process, py::arg("x"),
             (std::string("process(x) -> ndarray: filters x (") + dtype_name<Sample>() +
              ", 1-D), carrying the state to the next call.")
                 .c_str())
        .def_property("state", &B::state, &B::set_state,
                      (std::string("The two state words (s1, s2), ") + dtype_name<State>() + ".").c_str())
        .def("reset", &B::reset, "Clears the state.");
}

// A cascade whose history lives in two vectors, one value per section in each. The C side reaches
// them through the pointers in handle_, so the vectors must keep their storage for the lifetime of
// the object.
class DcBlocker {
public:
    DcBlocker(long long fs, long long sections) {
        const auto rate = narrow<std::int32_t>(fs, "fs");
        if (sections < 0 || sections > 64) throw py::value_error("sections: expected 0..64");
        // At least two entries are allocated even for 0 or 1 sections, because dc_block_init is
        // handed the buffers without a section count.
        prev_in_.assign(static_cast<std::size_t>(std::max<long long>(sections, 2)), 0);
        prev_out_ = prev_in_;
        sections_ = static_cast<std::int32_t>(sections);
        // Must come after both vectors have their final size, as it receives their addresses. It
        // also sets c_ from the rate.
        dc_block_init(&c_, &handle_, rate, prev_in_.data(), prev_out_.data());
    }
    py::array process(py::handle x_obj) {
        auto x = as_array<std::int32_t>(x_obj, "x", 1);
        if (x.shape(0) > INT32_MAX) throw py::value_error("x: more than 2^31 - 1 samples");
        auto out = new_array<std::int32_t>({x.shape(0)});
        {
            tamo_py::NoGil nogil;
            // Taken after the GIL is released, for the same reason as in Biquad::process. The lock
            // covers both history buffers, which change together.
            const std::lock_guard lock(mutex_);
            dc_block(x.data(), out.mutable_data(), c_, handle_.prev_in, handle_.prev_out, sections_,
                     static_cast<std::int32_t>(x.shape(0)));
        }
        return out;
    }
    // Needs no lock: c_ is set during construction and not changed afterwards.
    int coefficient() const { return c_; }
    py::tuple state() {
        const std::lock_guard lock(mutex_);
        // Uses sections_ and not the size of the vectors, which can be larger: with sections = 1
        // each array has one entry although two are allocated. Both are copies taken under one
        // lock, so they belong to the same moment.
        return py::make_tuple(py::array_t<std::int32_t>(sections_, prev_in_.data()),
                              py::array_t<std::int32_t>(sections_, prev_out_.data()));
    }
    void reset() {
        const std::lock_guard lock(mutex_);
        // Zeroes the values in place. Giving the vectors new storage instead would leave handle_
        // pointing at the old one.
        std::fill(prev_in_.begin(), prev_in_.end(), 0);
        std::fill(prev_out_.begin(), prev_out_.end(), 0);
    }

private:
    std::vector<std::int32_t> prev_in_, prev_out_;
    std::int32_t sections_ = 2;
    std::int16_t c_ = 0;
    dc_block_handle handle_{};
    std::mutex mutex_;
};

}  // namespace

void bind_fixedpoint(py::module_ &parent) {
    py::module_ m =
        parent.def_submodule("fixedpoint",
                             "The library's fixed-point arithmetic on NumPy arrays: filters with state "
                             "objects, the polynomial square "
                             "root, logarithm and exponential, the dividers and estimates, element-wise. "
                             "Formats are counts of integer "
                             "bits (i integer bits: Q(31 - i)) or Q formats, as the C functions take them.");

    // Filters.
    def_biquad<std::int16_t, std::int64_t>(
        m, "IirTDF2_16", iirTDF2_16,
        "IirTDF2_16(b, a, qb, qa): biquad in transposed direct form II on int16 samples with a 64-bit state. "
        "b = (b0, b1, b2) int32 Q(32 - qb), a = (a1, a2) int32 Q(32 - qa), qb and qa integer bits 0..31.");
    // Same 64-bit state type as IirTDF2_16, but that does not make states interchangeable, since
    // the samples have a different width.
    def_biquad<std::int32_t, std::int64_t>(m, "IirTDF2_32", iirTDF2_32,
                                           "IirTDF2_32(b, a, qb, qa): the biquad on int32 samples with a "
                                           "64-bit state; coefficients as IirTDF2_16.");
    // State is int32 here, so the state property returns and accepts two int32 words, unlike the
    // two classes above.
    def_biquad<std::int16_t, std::int32_t>(
        m, "IirTDF2",
        [](const std::int16_t *in, std::int16_t *out, std::int32_t n, const std::int32_t *b,
           const std::int32_t *a, std::int32_t *s, std::int16_t qb,
           std::int16_t qa) { iirTDF2(in, out, n, b, a, s, qb, qa); },
        "IirTDF2(b, a, qb, qa): the biquad on int16 samples with the 32-bit wrapping state of lower "
        "precision.");
    py::class_<DcBlocker>(
        m, "DcBlocker",
        "DcBlocker(fs, sections=2): cascade of first-order DC blockers y[n] = x[n] - x[n-1] + c "
        "y[n-1] on int32 samples, c the Q15 pole dc_block_init picks for the rate fs (Hz).")
        .def(py::init<long long, long long>(), py::arg("fs"), py::arg("sections") = 2)
        .def("process", &DcBlocker::process, py::arg("x"),
             "process(x) -> int32 array: filters x (int32, 1-D), carrying the state to the next call.")
        .def_property_readonly("coefficient", &DcBlocker::coefficient, "The Q15 pole c.")
        .def_property_readonly("state", &DcBlocker::state,
                               "(prev_in, prev_out): int32 arrays, one per section.")
        .def("reset", &DcBlocker::reset, "Clears the state.");

    // Square root, logarithm, exponential (x an int32 array, formats scalars).
    const auto check_arg = py::arg("check") = true;
    // Makes a domain function from the check flag. With check=False it accepts everything, so
    // negative values reach the C function.
    const auto non_negative = [](bool check) {
        return [check](std::int32_t v) -> const char * {
            return check && v < 0 ? "x: negative, outside the square root's domain" : nullptr;
        };
    };
    m.def(
        "sqrt_compute",
        [non_negative](py::handle x, long long a, long long b, bool check) {
            // The formats are narrowed once, before the loop, so one that does not fit raises an
            // error instead of wrapping. For a = 41 and b = 36 the exponent 31 + a - 2b is 31 + 41
            // - 72 = 0, which is why that pair yields the plain root: x = 10000 gives about 100.
            const auto ia = narrow<std::int32_t>(a, "a"), ib = narrow<std::int32_t>(b, "b");
            return map1<std::int32_t, std::int32_t>(
                x, "x", [=](std::int32_t v) { return sqrt_compute(v, ia, ib); }, non_negative(check));
        },
        py::arg("x"), py::arg("a"), py::arg("b"), py::kw_only(), check_arg,
        "sqrt_compute(x, a, b, *, check=True) -> int32: the word sqrt(x 2^(31 + a - 2b)), i.e. the square root of x (a "
        "integer bits) with b integer bits, element-wise, by a polynomial: relative error within about "
        "0.2 % plus the last bit's rounding (not an exact integer square root: sqrt_compute(x, 41, 36) "
        "approximates isqrt(x) and differs from it for most large x). x = 0 gives 0; negative x is outside the "
        "domain (refused unless check=False).");
    // Differs from sqrt_compute only in the C function called; formats, domain and the check flag
    // are handled alike.
    m.def(
        "sqrt_compute_Nth",
        [non_negative](py::handle x, long long a, long long b, bool check) {
            const auto ia = narrow<std::int32_t>(a, "a"), ib = narrow<std::int32_t>(b, "b");
            return map1<std::int32_t, std::int32_t>(
                x, "x", [=](std::int32_t v) { return sqrt_compute_Nth(v, ia, ib); }, non_negative(check));
        },
        py::arg("x"), py::arg("a"), py::arg("b"), py::kw_only(), check_arg,
        "sqrt_compute_Nth(x, a, b, *, check=True) -> int32: as sqrt_compute with a fourth-order polynomial.");
    // No domain is given, so zero and negative x go straight to the C function. The default k is
    // ln 2 in Q14: 11356 / 16384 = 0.69312. For base 10, k = 4932 gives 0.30103.
    m.def(
        "log_compute",
        [](py::handle x, long long a, long long b, long long k) {
            const auto ia = narrow<std::int32_t>(a, "a"), ib = narrow<std::int32_t>(b, "b");
            const auto ik = narrow<std::int16_t>(k, "k");
            return map1<std::int32_t, std::int32_t>(
                x, "x", [=](std::int32_t v) { return log_compute(v, ia, ib, ik); });
        },
        py::arg("x"), py::arg("a"), py::arg("b"), py::arg("k") = 11356,
        "log_compute(x, a, b, k=11356) -> int32: (k / 2^14) log2(x) with b integer bits; k = 11356 gives "
        "ln.");
    // Here k is scaled by 2^13, not 2^14 as in log_compute, since the factor exceeds 1: 11819 /
    // 8192 = 1.44275, close to 1 / ln 2. A k from one function does not suit the other.
    m.def(
        "exp_compute",
        [](py::handle x, long long a, long long b, long long k) {
            const auto ia = narrow<std::int32_t>(a, "a"), ib = narrow<std::int32_t>(b, "b");
            const auto ik = narrow<std::int16_t>(k, "k");
            return map1<std::int32_t, std::int32_t>(
                x, "x", [=](std::int32_t v) { return exp_compute(v, ia, ib, ik); });
        },
        py::arg("x"), py::arg("a"), py::arg("b"), py::arg("k") = 11819,
        "exp_compute(x, a, b, k=11819) -> int32: 2^(x k / 2^13) with b integer bits; k = 11819 gives e^x.");

    // Dividers. Zero divisors and operands outside a divider's domain are
    // refused unless check=False, which gives the library's own answer.
    m.def(
        "div_s",
        [](py::handle a, py::handle b, bool check) {
            // The divisor is tested first, so an element with both operands out of range is
            // reported for b. a = 1, b = 2 passes and gives 16384; a = 3, b = 2 is refused because
            // the quotient would exceed 1.
            const auto domain = [check](std::int16_t x, std::int16_t y) -> const char * {
                if (!check) return nullptr;
                if (y <= 0) return "b: div_s needs b > 0";
                return x < 0 || x > y ? "a: div_s needs 0 <= a <= b" : nullptr;
            };
            return map2<std::int16_t, std::int16_t, std::int16_t>(a, b, "a", "b", div_s, domain);
        },
        py::arg("a"), py::arg("b"), py::kw_only(), check_arg,
        "div_s(a, b, *, check=True) -> int16: floor(a 2^15 / b) in Q15 for 0 <= a <= b, b > 0 (int16); "
        "a = b gives 32767.");
    // For dividers whose operands and result share one type V, which is taken from the return type
    // of fn. The call fn(0, 0) stands inside decltype and is not executed, so no division by zero
    // happens.
    const auto def_plain_divider = [&m, check_arg](const char *name, auto fn, const char *doc) {
        using V = std::remove_cvref_t<decltype(fn(0, 0))>;
        m.def(
            name,
            [fn](py::handle a, py::handle b, bool check) {
                // The inner lambda takes fn by value, because it lives on in the Python function
                // after this helper has returned.
                return map2<V, V, V>(a, b, "a", "b", fn, [check](V x, V y) {
                    return check ? zero_divisor(x, y) : nullptr;
                });
            },
            py::arg("a"), py::arg("b"), py::kw_only(), check_arg, doc);
    };
    def_plain_divider("s16_div_s16_s16_sat", s16_div_s16_s16_sat,
                      "s16_div_s16_s16_sat(a, b, *, check=True) -> int16: floor(a 2^15 / b) for 0 < a < b, "
                      "32767 when the quotient does not fit (a >= b, negative operands).");
    def_plain_divider("divide_int32", divide_int32,
                      "divide_int32(a, b, *, check=True) -> int32: a / b truncated towards zero.");
    def_plain_divider("Q16_divide", Q16_divide,
                      "Q16_divide(a, b, *, check=True) -> int32: a / b in Q16, rounded to nearest, ties "
                      "upwards in magnitude; |a| / |b| below 2^15.");
    // For dividers with a format parameter q. q_meaning only feeds the error text, but the lambda
    // keeps the bare pointer, so it has to be a string literal or equally long-lived.
    const auto def_q_divider = [&m, check_arg](const char *name,
                                               std::int32_t (*fn)(std::int32_t, std::int32_t, std::int32_t),
                                               const char *q_meaning, const char *doc) {
        m.def(
            name,
            [fn, q_meaning](py::handle a, py::handle b, long long q, bool check) {
                // q is tested here and not by the element check, so check=False does not lift the
                // limit of 0..31.
                if (q < 0 || q > 31)
                    throw py::value_error("q = " + std::to_string(q) + ": expected 0..31 (" + q_meaning + ")");
                const auto iq = static_cast<std::int32_t>(q);
                return map2<std::int32_t, std::int32_t, std::int32_t>(
                    a, b, "a", "b", [=](std::int32_t x, std::int32_t y) { return fn(x, y, iq); },
                    [check](std::int32_t x, std::int32_t y) { return check ? zero_divisor(x, y) : nullptr; });
            },
            py::arg("a"), py::arg("b"), py::arg("q"), py::kw_only(), check_arg, doc);
    };
    def_q_divider("divide_int32_qx", divide_int32_qx, "fraction bits",
                  "divide_int32_qx(a, b, q, *, check=True) -> int32: +-floor(|a| 2^q / |b|) (a / b in Qq), "
                  "saturated to +-0x7FFFFFFF; q fraction bits 0..31.");
    def_q_divider("divide_qx", divide_qx, "fraction bits",
                  "divide_qx(a, b, q, *, check=True) -> int32: as divide_int32_qx, |a| = |b| giving +-2^q "
                  "(+-0x7FFFFFFF for q = 31).");
    // From here q counts integer bits, not fraction bits. For a = 1, b = 2, q = 4, divide_int32_qx
    // gives 8 (0.5 in Q4), while this one aims at 0.5 in Q27, about 67108864.
    def_q_divider("div_int32", div_int32, "integer bits",
                  "div_int32(a, b, q, *, check=True) -> int32: a / b in Q(31 - q), q integer bits 0..31, from "
                  "the normalised quotient (relative error below 2^-12, then a truncating shift), saturated.");
    def_q_divider("s32_div_s32_s32_sat", s32_div_s32_s32_sat, "integer bits",
                  "s32_div_s32_s32_sat(a, b, q, *, check=True) -> int32: the same result as div_int32.");
    def_q_divider("audio_divide_sp", audio_divide_sp, "integer bits",
                  "audio_divide_sp(a, b, q, *, check=True) -> int32: a / b in Q(31 - q), q integer bits "
                  "0..31, through a Q31 Newton reciprocal (within about 8 units of the exact quotient), "
                  "saturated.");
    m.def(
        "audio_divide_dp",
        [](py::handle a, py::handle b, long long q, bool check) {
            // Unlike the dividers above, q must only fit int32; no range of 0..31 is imposed.
            // Operands and result are int64 arrays even though the value saturates at 32 bits.
            const auto iq = narrow<std::int32_t>(q, "q");
            return map2<std::int64_t, std::int64_t, std::int64_t>(
                a, b, "a", "b", [=](std::int64_t x, std::int64_t y) { return audio_divide_dp(x, y, iq); },
                [check](std::int64_t x, std::int64_t y) { return check ? zero_divisor(x, y) : nullptr; });
        },
        py::arg("a"), py::arg("b"), py::arg("q"), py::kw_only(), check_arg,
        "audio_divide_dp(a, b, q, *, check=True) -> int64: a / b in Q(29 + q) for int64 operands, "
        "saturated at 32 bits.");
    // These dividers return the mantissa and write the exponent through a pointer, while map2
    // stores one value per element. Both are therefore packed into an int64 and taken apart again
    // by unpack.
    const auto def_normalized = [&m, check_arg](const char *name,
                                                std::int16_t (*fn)(std::int32_t, std::int32_t, std::int16_t *),
                                                const char *doc) {
        m.def(
            name,
            [fn](py::handle a, py::handle b, bool check) {
                py::object packed = map2<std::int64_t, std::int32_t, std::int32_t>(
                    a, b, "a", "b",
                    [=](std::int32_t x, std::int32_t y) {
                        std::int16_t e = 0;
                        const std::int16_t mant = fn(x, y, &e);
                        // The mantissa passes through uint32 so that its sign does not spread into
                        // the upper half. For mant = -16384 and e = -1 the halves are 0xFFFFC000
                        // and 0xFFFFFFFF, and unpack returns both values unchanged.
                        return static_cast<std::int64_t>(static_cast<std::uint64_t>(std::int64_t{e}) << 32 |
                                                         static_cast<std::uint32_t>(std::int32_t{mant}));
                    },
                    [check](std::int32_t x, std::int32_t y) { return check ? zero_divisor(x, y) : nullptr; });
                py::tuple me = unpack(packed);
                // unpack produces int32. Both values started as int16, so this narrowing loses
                // nothing; NumPy scalars have astype too, so scalar input works the same way.
                return py::make_tuple(me[0].attr("astype")("int16"), me[1].attr("astype")("int16"));
            },
            py::arg("a"), py::arg("b"), py::kw_only(), check_arg, doc);
    };
    def_normalized("div_compute", div_compute,
                   "div_compute(a, b, *, check=True) -> (m, e): int16 with a / b ~ (m / 2^15) 2^e.");
    def_normalized("s32_div_s32_s32_normalized", s32_div_s32_s32_normalized,
                   "s32_div_s32_s32_normalized(a, b, *, check=True) -> (m, e): as div_compute.");

    // Estimates: (mantissa, exponent) int32 arrays.
    const auto def_estimate1 = [&m](const char *name, std::int64_t (*fn)(std::int32_t), const char *doc) {
        // The C function already returns the packed int64, so nothing is combined here. There is
        // no domain check and no check flag: zero goes to the C function like any other value.
        m.def(
            name, [fn](py::handle x) { return unpack(map1<std::int64_t, std::int32_t>(x, "x", fn)); },
            py::arg("x"), doc);
    };
    def_estimate1("dsplib_approx_invert", dsplib_approx_invert,
                  "dsplib_approx_invert(x) -> (m, e): 2^30 / x ~ m 2^e, int32 arrays.");
    def_estimate1("dsplib_approx_invert_simple", dsplib_approx_invert_simple,
                  "dsplib_approx_invert_simple(x) -> (m, e): as dsplib_approx_invert from the packed table.");
    def_estimate1("dsplib_newtons_invert", dsplib_newtons_invert,
                  "dsplib_newtons_invert(x) -> (y, e): 1/x ~ y 2^(e - 45).");
    // The exponent conventions vary in this group: here a larger e means a smaller result, while
    // for dsplib_approx_invert it means a larger one. A pair must be read by the rule of the
    // function that made it.
    def_estimate1("dsplib_invert", dsplib_invert, "dsplib_invert(x) -> (r, e): 1/x ~ r 2^-e for 16-bit x.");
    m.def(
        "dsplib_approx_divide",
        [](py::handle a, py::handle b) {
            return unpack(
                map2<std::int64_t, std::int32_t, std::int32_t>(a, b, "a", "b", dsplib_approx_divide));
        },
        py::arg("a"), py::arg("b"), "dsplib_approx_divide(a, b) -> (m, e): a / b ~ m 2^e.");

    // Table-driven functions.
    m.def(
        "dsplib_sqrt_lut",
        [](py::handle x, py::handle acc) {
            // acc is an array argument like x and broadcasts with it. Its default becomes a 0-d
            // array, so a scalar x still yields a scalar. For x = 4 and acc = 0 the formula gives
            // 2 * 65536 = 131072.
            return map2<std::uint32_t, std::int32_t, std::uint32_t>(x, acc, "x", "acc", dsplib_sqrt_lut);
        },
        py::arg("x"), py::arg("acc") = 0u, "dsplib_sqrt_lut(x, acc=0) -> uint32: acc + floor(sqrt(x) 2^16).");
    m.def(
        "dsplib_inv_sqrt_lut",
        [](py::handle x, py::handle acc) {
            // The scale is 2^30 here, not 2^16: x = 4 corresponds to 2^30 / 2 = 536870912, to
            // which acc is added.
            return map2<std::uint32_t, std::int32_t, std::uint32_t>(x, acc, "x", "acc", dsplib_inv_sqrt_lut);
        },
        py::arg("x"), py::arg("acc") = 0u,
        "dsplib_inv_sqrt_lut(x, acc=0) -> uint32: acc + floor(2^30 / sqrt(x)).");
    // For functions from int32 to int32 without parameters. The ones below with a 64-bit argument
    // or result are bound on their own because their types differ.
    const auto def_table1 = [&m](const char *name, std::int32_t (*fn)(std::int32_t), const char *doc) {
        m.def(
            name, [fn](py::handle x) { return map1<std::int32_t, std::int32_t>(x, "x", fn); }, py::arg("x"),
            doc);
    };
    def_table1("inv_sqrt_65", inv_sqrt_65, "inv_sqrt_65(x) -> int32: 2^30 / sqrt(x).");
    // Q23 means 2^23 units per decibel: x = 100 is 20 dB, or about 20 * 8388608 = 167772160.
    def_table1("dsplib_log10", dsplib_log10, "dsplib_log10(x) -> int32: 10 log10(x) in Q23.");
    def_table1("log10_fixed", log10_fixed,
               "log10_fixed(x) -> int32: 10 log10(x) in Q23 from the node below.");
    // The input has 26 fraction bits and the output 15: x = 2^26 stands for 10^1, about 10 * 32768
    // = 327680.
    def_table1("exp10_fixed", exp10_fixed, "exp10_fixed(x) -> int32: 10^(x / 2^26) in Q15, saturated.");
    m.def(
        "log2_lut", [](py::handle x) { return map1<std::int32_t, std::int64_t>(x, "x", log2_lut); },
        py::arg("x"), "log2_lut(x) -> int32: log2(x) in Q26 for int64 x.");
    // The result type is int64 because values are not limited to 32 bits here, in contrast to
    // exp10_fixed.
    m.def(
        "dsplib_exp10", [](py::handle x) { return map1<std::int64_t, std::int32_t>(x, "x", dsplib_exp10); },
        py::arg("x"), "dsplib_exp10(x) -> int64: 10^(x / 2^26) in Q15, not saturated.");

    // Primitives.
    m.def(
        "L_shift_r",
        [](py::handle x, long long n) {
            // One shift count serves the whole array, and its sign picks the direction: positive n
            // shifts left, negative n right.
            const auto s = narrow<std::int16_t>(n, "n");
            return map1<std::int32_t, std::int32_t>(x, "x", [=](std::int32_t v) { return L_shift_r(v, s); });
        },
        py::arg("x"), py::arg("n"), "L_shift_r(x, n) -> int32: x << n saturated, or x >> -n rounded.");
    m.def(
        "s16_shl_s16_sat_rnd",
        [](py::handle x, long long n) {
            const auto s = narrow<std::int16_t>(n, "n");
            // The 16-bit counterpart of L_shift_r: both the input and the result are int16, so
            // saturation sets in at that width.
            return map1<std::int16_t, std::int16_t>(
                x, "x", [=](std::int16_t v) { return s16_shl_s16_sat_rnd(v, s); });
        },
        py::arg("x"), py::arg("n"),
        "s16_shl_s16_sat_rnd(x, n) -> int16: the 16-bit shift, saturated or rounded.");
    m.def(
        "s32_mls_s32_s16_sat",
        [](py::handle a, py::handle b) {
            // The operands have different widths, so the template arguments follow the order
            // result, a, b; exchanging a and b is not possible for values beyond int16.
            return map2<std::int32_t, std::int32_t, std::int16_t>(a, b, "a", "b", s32_mls_s32_s16_sat);
        },
        py::arg("a"), py::arg("b"), "s32_mls_s32_s16_sat(a, b) -> int32 (a int32, b int16).");
    m.def(
        "s32_mac_s32_s32_s1_rnd_sat",
        [](py::handle acc, py::handle a, py::handle b) {
            // The four template arguments are the result, acc, a and b, in the order of the C
            // parameters. A scalar acc is applied to every product, and the sums form a new array;
            // nothing accumulates across elements.
            return map3<std::int32_t, std::int32_t, std::int32_t, std::int32_t>(acc, a, b, "acc", "a", "b",
                                                                                s32_mac_s32_s32_s1_rnd_sat);
        },
        py::arg("acc"), py::arg("a"), py::arg("b"),
        "s32_mac_s32_s32_s1_rnd_sat(acc, a, b) -> int32: acc + a b in Q31.");
    // The argument is converted to int64 first, so the count refers to the 64-bit value even when
    // the caller's array is narrower.
    m.def(
        "s32_cl0_s64", [](py::handle x) { return map1<std::int32_t, std::int64_t>(x, "x", s32_cl0_s64); },
        py::arg("x"), "s32_cl0_s64(x) -> int32: leading zero bits of int64 x.");
    m.def(
        "s32_cl1_s64", [](py::handle x) { return map1<std::int32_t, std::int64_t>(x, "x", s32_cl1_s64); },
        py::arg("x"), "s32_cl1_s64(x) -> int32: leading one bits of int64 x.");
}

}  // namespace tamo_py
