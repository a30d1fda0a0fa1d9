// SPDX-License-Identifier: Apache-2.0
// The decoders as the library calls them: every function of tamo/model.h
// under the same name in tamo::model, with the exported ones
// (exports.cpp) leaves over these. decode.hpp adds the staged checked
// decoders the inspector uses.
#pragma once

#include "tamo/model.h"

namespace tamo::model {

uint32_t tamo_model_decoder(const void *image, tamo_model *model);
uint32_t tamo_model_decoder_checked(const void *image, size_t image_size, tamo_model *model);
uint32_t tamo_model_global_header_decoder(const void *image, tamo_model *model);
uint32_t tamo_model_decoder_v5(const void *body, tamo_model_v5 *version5);
uint32_t tamo_model_header_decoder_v5(const void *body, tamo_model_v5 *version5);
uint32_t tamo_model_configuration_decoder_v5(const void *section, tamo_model_v5 *version5);
uint32_t tamo_model_keyword_physical_state_decoder_v5(const void *section, tamo_model_v5 *version5);
uint32_t tamo_model_user_physical_state_decoder_v5(const void *section, tamo_model_v5 *version5);
uint32_t tamo_model_keyword_model_decoder_v5(const void *section, tamo_model_v5 *version5);
uint32_t tamo_model_user_model_decoder_v5(const void *section, tamo_model_v5 *version5);
uint32_t acd_model_decoder(const void *image, acd_model *model);
uint32_t acd_model_decoder_checked(const void *image, size_t image_size, acd_model *model);
uint32_t acd_model_header_decoder(const void *image, acd_model *model);
uint32_t acd_model_configuration_decoder(const void *section, acd_model *model);
uint32_t acd_model_detection_physical_state_decoder(const void *section, acd_model *model);
uint32_t acd_model_change_physical_state_decoder(const void *section, acd_model *model);
uint32_t acd_model_sound_model_decoder(const void *section, acd_model *model);
uint32_t acd_model_metainfo_decoder(const void *section, acd_model *model);

}  // namespace tamo::model
