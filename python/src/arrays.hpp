// SPDX-License-Identifier: Apache-2.0
// Checked views of NumPy arrays for the extension: every argument is
// checked for dtype, shape and size before the library sees a pointer, so a
// wrong argument raises TypeError or ValueError naming it and no call ever
// reads or writes outside an array.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace tamo_py {

namespace py = pybind11;

template <class T>
const char *dtype_name() {
    if constexpr (std::is_same_v<T, std::int8_t>) return "int8";
    if constexpr (std::is_same_v<T, std::uint8_t>) return "uint8";
    if constexpr (std::is_same_v<T, std::int16_t>) return "int16";
    if constexpr (std::is_same_v<T, std::int32_t>) return "int32";
    if constexpr (std::is_same_v<T, std::int64_t>) return "int64";
    if constexpr (std::is_same_v<T, std::uint32_t>) return "uint32";
    if constexpr (std::is_same_v<T, float>) return "float32";
    if constexpr (std::is_same_v<T, double>) return "float64";
    return "?";
}

inline std::string shape_text(const py::array &a) {
    std::string s = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) {
        if (i) s += ", ";
        s += std::to_string(a.shape(i));
    }
    if (a.ndim() == 1) s += ",";
    return s + ")";
}

template <class T>
bool same_dtype(const py::array &a) {
    return py::detail::npy_api::get().PyArray_EquivTypes_(a.dtype().ptr(), py::dtype::of<T>().ptr()) != 0;
}

// obj as an ndarray: itself, or what NumPy reads from it (np.asarray takes
// sequences, scalars, __array__, __array_interface__ and the buffer
// protocol; an object offering only __dlpack__, such as a CPU tensor, goes
// through np.from_dlpack). TypeError naming the argument when NumPy cannot
// read it.
inline py::array to_ndarray(py::handle obj, const char *name, const std::string &expected) {
    if (py::isinstance<py::array>(obj)) return py::reinterpret_borrow<py::array>(obj);
    if (obj.is_none()) throw py::type_error(std::string(name) + ": expected " + expected + ", got None");
    py::module_ np = py::module_::import("numpy");
    try {
        const bool dlpack_only = py::hasattr(obj, "__dlpack__") && !py::hasattr(obj, "__array__") &&
                                 !py::hasattr(obj, "__array_interface__");
        return dlpack_only ? py::array(np.attr("from_dlpack")(obj)) : py::array(np.attr("asarray")(obj));
    } catch (py::error_already_set &) {
        throw py::type_error(std::string(name) + ": expected " + expected + ", got " +
                             std::string(py::str(py::type::handle_of(obj).attr("__name__"))));
    }
}

// ValueError unless every value of the integer array a fits T, naming the
// first that does not.
template <class T>
void check_fits(const py::array &a, const char *name) {
    if (a.size() == 0) return;
    py::module_ np = py::module_::import("numpy");
    const py::object lo = np.attr("min")(a), hi = np.attr("max")(a);
    const py::int_ tmin(static_cast<long long>(std::numeric_limits<T>::min()));
    const py::int_ tmax(static_cast<long long>(std::numeric_limits<T>::max()));
    if (py::int_(lo) >= tmin && py::int_(hi) <= tmax) return;
    const py::object outside = np.attr("logical_or")(np.attr("less")(a, tmin), np.attr("greater")(a, tmax));
    const auto first = np.attr("flatnonzero")(outside).attr("__getitem__")(0).cast<long long>();
    const py::object value = a.attr("flat").attr("__getitem__")(first);
    std::string index = std::to_string(first);
    if (a.ndim() > 1) {  // as a tuple of plain integers, (3, 0)
        index = "(";
        for (py::handle k : py::tuple(np.attr("unravel_index")(first, a.attr("shape"))))
            index += (index.size() > 1 ? ", " : "") + std::string(py::str(k));
        index += ")";
    }
    throw py::value_error(std::string(name) + ": " + std::string(py::str(value)) + " at index " + index +
                          " does not fit " + dtype_name<T>());
}

// A C-contiguous, aligned array of T holding obj: an array (or anything
// NumPy reads, to_ndarray) of dtype T as it is, read-only or not; integers
// of another width or signedness when every value fits T (ValueError
// naming the first that does not); floats for a float T. A float array
// for an integer T, complex values and other kinds are a TypeError (complex
// data travel as (N, 2) integer arrays, as_complex). A non-contiguous or
// misaligned array is copied.
template <class T>
py::array_t<T, py::array::c_style> as_array(py::handle obj, const char *name) {
    using Out = py::array_t<T, py::array::c_style>;
    const std::string expected = std::string("an array of dtype ") + dtype_name<T>();
    py::array a = to_ndarray(obj, name, expected);
    if (!same_dtype<T>(a)) {
        const char kind = a.dtype().kind();
        const bool integral = kind == 'i' || kind == 'u' || kind == 'b';
        const bool from_sequence = !py::isinstance<py::array>(obj);
        if (kind == 'c')
            throw py::type_error(std::string(name) + ": expected " + dtype_name<T>() + " values, got " +
                                 std::string(py::str(a.dtype())) +
                                 "; complex data go as (N, 2) arrays of (real, imaginary), e.g. "
                                 "np.stack([z.real, z.imag], axis=-1).round().astype(np." +
                                 dtype_name<T>() + ")");
        if (integral && !std::is_floating_point_v<T>) {
            check_fits<T>(a, name);
        } else if (!(std::is_floating_point_v<T> && (integral || kind == 'f')) &&
                   !(from_sequence && a.size() == 0)) {
            throw py::type_error(std::string(name) + ": expected dtype " + dtype_name<T>() + ", got " +
                                 std::string(py::str(a.dtype())) +
                                 (kind == 'f' ? " (round and cast explicitly: the library takes integers)" : ""));
        }
        a = a.attr("astype")(py::dtype::of<T>());
    }
    const bool aligned = reinterpret_cast<std::uintptr_t>(a.data()) % alignof(T) == 0;
    if ((a.flags() & py::array::c_style) && aligned) return py::reinterpret_borrow<Out>(a);
    return py::reinterpret_steal<Out>(
        py::module_::import("numpy")
            .attr("array")(a, py::arg("dtype") = a.dtype(), py::arg("order") = "C")
            .release());
}

// As as_array, also requiring ndim dimensions.
template <class T>
py::array_t<T, py::array::c_style> as_array(py::handle obj, const char *name, int ndim) {
    auto a = as_array<T>(obj, name);
    if (a.ndim() != ndim)
        throw py::value_error(std::string(name) + ": expected a " + std::to_string(ndim) +
                              "-D array, got shape " + shape_text(a));
    return a;
}

// Complex values as an (N, 2) array, real part first (the packed words'
// own layout).
template <class T>
py::array_t<T, py::array::c_style> as_complex(py::handle obj, const char *name) {
    auto a = as_array<T>(obj, name);
    if (a.ndim() != 2 || a.shape(1) != 2)
        throw py::value_error(std::string(name) + ": expected complex values as an (N, 2) " +
                              dtype_name<T>() + " array (real, imaginary), got shape " + shape_text(a));
    return a;
}

template <class T>
py::array_t<T, py::array::c_style> new_array(std::initializer_list<py::ssize_t> shape) {
    return py::array_t<T, py::array::c_style>(std::vector<py::ssize_t>(shape));
}

// A scalar argument in the range of T, or ValueError naming it.
template <class T>
T narrow(long long v, const char *name) {
    if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
        v > static_cast<long long>(std::numeric_limits<T>::max()))
        throw py::value_error(std::string(name) + " = " + std::to_string(v) + ": outside the " +
                              dtype_name<T>() + " range");
    return static_cast<T>(v);
}

inline bool is_power_of_two(long long n) { return n > 0 && (n & (n - 1)) == 0; }

// A transform length: a power of two in lo..hi, or ValueError naming it.
inline std::int32_t transform_length(long long n, long long lo, long long hi, const char *name) {
    if (!is_power_of_two(n) || n < lo || n > hi)
        throw py::value_error(std::string(name) + " = " + std::to_string(n) +
                              ": expected a power of two in " + std::to_string(lo) + ".." +
                              std::to_string(hi));
    return static_cast<std::int32_t>(n);
}

void bind_features(py::module_ &m);
void bind_fft(py::module_ &m);
void bind_fixedpoint(py::module_ &m);
void bind_format(py::module_ &m);
void bind_model(py::module_ &m);

}  // namespace tamo_py
