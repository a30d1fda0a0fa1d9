// SPDX-License-Identifier: Apache-2.0
// Model files: the inspection tamo-model runs (the checked decoders, the
// failing section), returned as the fields of `tamo-model inspect --json`.
#include <optional>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "arrays.hpp"
#include "decode_report.hpp"
#include "nogil.hpp"
#include "tamo/model.h"

namespace tamo_py {
namespace {

// (code, section, message, json text, warning). code 0: the image decoded
// and the json text describes it (warning: bytes past model_size, or
// empty); otherwise section names where the decoders stopped and message
// says why, as tamo-model does, with its hints in Python's terms.
py::tuple inspect_model(py::bytes data, const std::string &kind,
                        std::optional<unsigned long long> metainfo_offset) {
    using tamo::tool::Kind;
    const std::string bytes = data;
    const std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
    if (kind != "auto" && kind != "kw" && kind != "acd")
        throw py::value_error("kind = '" + kind + "': expected 'auto', 'kw' or 'acd'");
    tamo::tool::Inspection r;
    bool acd = false, unrecognised = false;
    {
        tamo_py::NoGil nogil;
        const bool magic = tamo::tool::has_keyword_magic(image);
        const bool acd_asked = metainfo_offset && !magic;
        const Kind k = kind == "kw"                 ? Kind::keyword
                       : kind == "acd" || acd_asked ? Kind::acoustic_context
                                                    : tamo::tool::detect_kind(image);
        acd = k == Kind::acoustic_context;
        if (kind == "auto" && !acd && !magic) {
            unrecognised = true;
            r.result = TAMO_MODEL_MALFORMED;
            r.failed_stage = "global header";
        } else if (acd) {
            r = tamo::tool::inspect_acoustic_context(image, metainfo_offset);
        } else {
            r = tamo::tool::inspect_keyword(image);
        }
    }
    if (!acd && metainfo_offset)
        throw py::value_error("metainfo_offset: applies to acoustic-context models only; this image is a "
                              "keyword model");
    if (r.result != 0) {
        const std::string message = unrecognised
                                        ? "not a recognised model: " +
                                              tamo::tool::unrecognised_kind(image, "pass kind=\"acd\"")
                                        : tamo::tool::failure_message(r, acd, image.size());
        return py::make_tuple(r.result, r.failed_stage, message, py::none(), "");
    }
    return py::make_tuple(0, "", "", r.description.dump(), r.warning);
}

}  // namespace

void bind_model(py::module_ &m) {
    m.def("_inspect_model", &inspect_model, py::arg("data"), py::arg("kind") = "auto",
          py::arg("metainfo_offset") = py::none());
}

}  // namespace tamo_py
