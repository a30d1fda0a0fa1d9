// SPDX-License-Identifier: Apache-2.0
// Build identification records, filled from the configure-time header.
#include "tamo/platform.h"
#include "tamo_build_id.hpp"

// Constant data with C linkage, its sizes checked at compile time so that a changed record layout
// or ID length stops the build.
static_assert(sizeof(tamo_build_property) == 20);
// sizeof counts the literal's terminating NUL, so this ID needs exactly 65 characters; a shorter
// one would otherwise be zero-padded silently.
static_assert(sizeof(TAMO_BUILD_ENGINEERING_ID) == sizeof shared_lib_engineering_build_id);
static_assert(sizeof(TAMO_BUILD_TARNWELL_ID) == sizeof shared_lib_tarnwell_build_id);

extern "C" {

const tamo_build_property shared_lib_build_property = {
    TAMO_BUILD_VERSION_MAJOR, TAMO_BUILD_VERSION_MINOR, TAMO_BUILD_VERSION_PATCH,
    TAMO_BUILD_SOURCE_DATE,   TAMO_BUILD_SOURCE_TIME,
};

const char shared_lib_engineering_build_id[66] = TAMO_BUILD_ENGINEERING_ID;
const char shared_lib_tarnwell_build_id[96] = TAMO_BUILD_TARNWELL_ID;

}  // extern "C"
