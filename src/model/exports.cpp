// SPDX-License-Identifier: Apache-2.0
// The exported functions of tamo/model.h: one-line leaves over the internal
// layer (model/model.hpp). Nothing in the library calls these names.
#include "model/model.hpp"

extern "C" {

// Gives C callers unmangled entry points to the decoders: each function passes its arguments on
// unchanged and returns the inner result as is. A whole image takes one call, either with its size
// or without it, in which case the caller must supply a complete image. The version-5 section
// functions run one step each and share state through the tamo_model_v5 they fill, so direct
// callers must keep the order the whole-image decoder uses.
uint32_t tamo_model_decoder(const void *image, tamo_model *model) {
    return tamo::model::tamo_model_decoder(image, model);
}
// The tamo::model:: qualifier is required in these wrappers: an unqualified call would find the
// wrapper itself and recurse.
uint32_t tamo_model_decoder_checked(const void *image, size_t image_size, tamo_model *model) {
    return tamo::model::tamo_model_decoder_checked(image, image_size, model);
}
uint32_t tamo_model_global_header_decoder(const void *image, tamo_model *model) {
    return tamo::model::tamo_model_global_header_decoder(image, model);
}
// body is the address just past the global header, because the section offsets in the version-5
// header count from there.
uint32_t tamo_model_decoder_v5(const void *body, tamo_model_v5 *version5) {
    return tamo::model::tamo_model_decoder_v5(body, version5);
}
uint32_t tamo_model_header_decoder_v5(const void *body, tamo_model_v5 *version5) {
    return tamo::model::tamo_model_header_decoder_v5(body, version5);
}
uint32_t tamo_model_configuration_decoder_v5(const void *section, tamo_model_v5 *version5) {
    return tamo::model::tamo_model_configuration_decoder_v5(section, version5);
}
uint32_t tamo_model_keyword_physical_state_decoder_v5(const void *section, tamo_model_v5 *version5) {
    return tamo::model::tamo_model_keyword_physical_state_decoder_v5(section, version5);
}
uint32_t tamo_model_user_physical_state_decoder_v5(const void *section, tamo_model_v5 *version5) {
    return tamo::model::tamo_model_user_physical_state_decoder_v5(section, version5);
}
// version5 must already hold the configuration, whose counts size the tables, and the keyword
// physical state, whose state_count bounds the references.
uint32_t tamo_model_keyword_model_decoder_v5(const void *section, tamo_model_v5 *version5) {
    return tamo::model::tamo_model_keyword_model_decoder_v5(section, version5);
}
// Depends on keyword_count, user_count and user_flag_count already being in version5.
uint32_t tamo_model_user_model_decoder_v5(const void *section, tamo_model_v5 *version5) {
    return tamo::model::tamo_model_user_model_decoder_v5(section, version5);
}
uint32_t acd_model_decoder(const void *image, acd_model *model) {
    return tamo::model::acd_model_decoder(image, model);
}
uint32_t acd_model_decoder_checked(const void *image, size_t image_size, acd_model *model) {
    return tamo::model::acd_model_decoder_checked(image, image_size, model);
}
uint32_t acd_model_header_decoder(const void *image, acd_model *model) {
    return tamo::model::acd_model_header_decoder(image, model);
}
uint32_t acd_model_configuration_decoder(const void *section, acd_model *model) {
    return tamo::model::acd_model_configuration_decoder(section, model);
}
uint32_t acd_model_detection_physical_state_decoder(const void *section, acd_model *model) {
    return tamo::model::acd_model_detection_physical_state_decoder(section, model);
}
uint32_t acd_model_change_physical_state_decoder(const void *section, acd_model *model) {
    return tamo::model::acd_model_change_physical_state_decoder(section, model);
}
uint32_t acd_model_sound_model_decoder(const void *section, acd_model *model) {
    return tamo::model::acd_model_sound_model_decoder(section, model);
}
uint32_t acd_model_metainfo_decoder(const void *section, acd_model *model) {
    return tamo::model::acd_model_metainfo_decoder(section, model);
}

}  // extern "C"
