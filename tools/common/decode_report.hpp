// SPDX-License-Identifier: Apache-2.0
// Decoding a model file for display: the checked decoders, the failing
// stage when they refuse, and a JSON description of the decoded record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamo::tool {

enum class Kind { automatic, keyword, acoustic_context };

// Where a decoder ran out of image: the section it was reading (and its
// offset in the file, when known) and the bytes it needed there.
struct TooShort {
    std::optional<std::uint64_t> section_offset;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct Inspection {
    std::uint32_t result = 0;            // the decoder's result code
    std::string failed_stage;            // section that failed, when result != 0
    std::optional<TooShort> too_short;   // result 9 because the image ended, not a failed check
    std::string detail;                  // the field, its value and the limit a failed check found
    std::string warning;                 // for an image the decoders took: bytes past model_size
    nlohmann::ordered_json description;  // the decoded record, when result == 0
};

// A keyword model begins with its magic word; otherwise an image whose
// version word is 2 is taken as an acoustic-context model.
Kind detect_kind(const std::vector<std::uint8_t> &image);
bool has_keyword_magic(const std::vector<std::uint8_t> &image);
// Why an image has no kind detect_kind recognises: the magic word is
// missing and the version word is not the acoustic-context version.
// FORCE_KIND says how to ask for the acoustic-context decoder anyway.
std::string unrecognised_kind(const std::vector<std::uint8_t> &image,
                              const char *force_kind = "give --kind acd");

// The message for a failed inspection: result, and either where the image
// ended or the section whose check failed.
std::string failure_message(const Inspection &r, bool acoustic_context, std::uint64_t file_size);

// A keyword model's image holds model_size bytes: a shorter one is
// refused (result 9, its end missing) even when the decoders read nothing
// past its end; a longer one decodes with a warning for the trailing bytes.
Inspection inspect_keyword(const std::vector<std::uint8_t> &image);
// With metainfo_offset, also decodes the metainfo section found there
// (bytes from the start of the image); the decoder does not locate it.
Inspection inspect_acoustic_context(const std::vector<std::uint8_t> &image,
                                    std::optional<std::uint64_t> metainfo_offset);

// Renders a description as indented text.
std::string to_text(const nlohmann::ordered_json &description);

}  // namespace tamo::tool
