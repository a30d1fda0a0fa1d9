// SPDX-License-Identifier: Apache-2.0
// File names and other bytes from outside, shown safely.
//
// In messages: one line stays one line. Control bytes (below 0x20, 0x7F and
// the C1 controls U+0080..U+009F), backslashes and bytes that are not
// UTF-8 are written as escapes: \n, \t, \r, \\ and \xNN; valid UTF-8 text
// is kept as it is.
//
// In JSON, every name is written as two members: NAME, the printable form
// (valid UTF-8 kept, each byte that is not part of valid UTF-8 replaced by
// U+FFFD), and NAME_hex, the exact bytes in lower-case hexadecimal, from
// which the original is recovered when the printable form lost something.
#pragma once

#include <string>
#include <string_view>

namespace tamo::tool {

std::string escape_for_message(std::string_view bytes);

// The printable form for JSON: valid UTF-8, invalid bytes as U+FFFD.
std::string utf8_with_replacement(std::string_view bytes);
// The bytes as lower-case hexadecimal, two digits each.
std::string hex_bytes(std::string_view bytes);

// Both members of the JSON rule: OBJECT[key] and OBJECT[key + "_hex"]. Any
// JSON object type with operator[] taking a std::string and assignable
// from std::string (nlohmann::json and ordered_json).
template <typename Json>
void set_json_name(Json &object, const std::string &key, std::string_view bytes) {
    object[key] = utf8_with_replacement(bytes);
    object[key + "_hex"] = hex_bytes(bytes);
}

}  // namespace tamo::tool
