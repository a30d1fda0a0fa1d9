// SPDX-License-Identifier: Apache-2.0
// Checked decoding that also names the stage at which decoding stopped, for
// tools that report where a malformed image fails. Internal to the project.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/reader.hpp"
#include "tamo/model.h"

namespace tamo::model {

enum class KeywordStage {
    global_header,
    version,
    header,
    configuration,
    keyword_physical_state,
    user_physical_state,
    keyword_model,
    user_model,
    name_check,
};

enum class AcdStage {
    header,
    configuration,
    detection_physical_state,
    change_physical_state,
    sound_model,
    metainfo,
};

// tamo_model_decoder_checked; stage receives the last stage entered, which
// is the failing one when the result is not 0. A shortfall, when given,
// receives the first byte range the decoder needed past the end of the
// image (found stays false when a check on the contents failed instead).
std::uint32_t decode_keyword_checked(const void *image, std::size_t image_size, tamo_model *model,
                                     KeywordStage &stage, Shortfall *shortfall = nullptr) noexcept;

}  // namespace tamo::model

namespace tamo::model {

// acd_model_decoder_checked, reporting the stage and shortfall as above.
std::uint32_t decode_acd_checked(const void *image, std::size_t image_size, acd_model *model, AcdStage &stage,
                                 Shortfall *shortfall = nullptr) noexcept;

// acd_model_metainfo_decoder on the section at offset bytes into the image,
// or 9 when it does not lie inside.
std::uint32_t decode_acd_metainfo_checked(const void *image, std::size_t image_size, std::uint64_t offset,
                                          acd_model *model, Shortfall *shortfall = nullptr) noexcept;

}  // namespace tamo::model
