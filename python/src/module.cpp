// SPDX-License-Identifier: Apache-2.0
// tamo._core: the compiled part of the Python package tamo.
#include "arrays.hpp"
#include "tamo/platform.h"

PYBIND11_MODULE(_core, m) {
    m.doc() = "TAMOCmnModule on NumPy arrays: the exact features, frame stages, transforms and model files.";
    m.attr("__version__") = TAMO_VERSION;
    m.attr("build_id") = shared_lib_tarnwell_build_id;
    tamo_py::bind_features(m);
    tamo_py::bind_fft(m);
    tamo_py::bind_fixedpoint(m);
    tamo_py::bind_format(m);
    tamo_py::bind_model(m);
}
