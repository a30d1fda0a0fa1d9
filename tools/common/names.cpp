// SPDX-License-Identifier: Apache-2.0
#include "names.hpp"

#include <cstdint>

namespace tamo::tool {
namespace {

// Length of the well-formed UTF-8 sequence at the start of S (overlong
// forms, surrogates and values beyond U+10FFFF are not), 0 if none.
std::size_t utf8_sequence(std::string_view s) {
    // The unsigned cast matters because char may be signed, and a byte such as 0xE9 would then
    // compare as negative. Reading b(0) requires a non-empty view, which both callers' loop
    // conditions guarantee.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    std::uint32_t min = 0, v = 0;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms; 0xF5 and above
    // would exceed U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, min = 0x80, v = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, min = 0x800, v = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, min = 0x10000, v = c & 0x07;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        v = v << 6 | (b(i) & 0x3F);
    }
    // The lead byte alone does not rule out E0 80 80 (v = 0, below 0x800), ED A0 80 (0xD800) or F4
    // 90 80 80 (0x110000).
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    return n;
}

constexpr char kHex[] = "0123456789abcdef";

void append_hex_escape(std::string &out, unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

}  // namespace

std::string escape_for_message(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8_sequence(bytes.substr(i));
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (n == 1) {
            switch (c) {
                case '\n':
                    out += "\\n";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                // Doubling keeps the escapes unambiguous: a backslash followed by n in the input
                // does not look like an escaped newline.
                case '\\':
                    out += "\\\\";
                    break;
                default:
                    if (c < 0x20 || c == 0x7F)
                        append_hex_escape(out, c);
                    else
                        out += static_cast<char>(c);
            }
            ++i;
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0) {
            // C1 controls: some terminals act on them as on ESC [.
            append_hex_escape(out, c);
            append_hex_escape(out, static_cast<unsigned char>(bytes[i + 1]));
            i += 2;
        } else if (n == 0) {
            // Only one byte is consumed, so decoding picks up again at the next one: E2 82 41
            // becomes \xe2\x82A.
            append_hex_escape(out, c);
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string utf8_with_replacement(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8_sequence(bytes.substr(i));
        if (n == 0) {
            // The replacement takes three bytes, so the output can outgrow the reservation.
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string hex_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(2 * bytes.size());
    for (const char ch : bytes) {
        // Without the cast a negative char would index before the start of kHex.
        const auto c = static_cast<unsigned char>(ch);
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

}  // namespace tamo::tool
