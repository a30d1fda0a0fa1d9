// SPDX-License-Identifier: Apache-2.0
#include "writers.hpp"

#include <algorithm>
#include <array>

namespace tamo_features {
namespace {

constexpr std::array<FormatInfo, 4> kFormats = {{
    {Format::csv, "csv", ".csv", false, write_csv},
    {Format::npy, "npy", ".npy", true, write_npy},
    {Format::htk, "htk", ".htk", true, write_htk},
    {Format::kaldi, "kaldi", ".ark", false, write_kaldi},
}};

}  // namespace

const FormatInfo &format_info(Format f) { return kFormats[static_cast<std::size_t>(f)]; }

std::optional<Format> parse_format(std::string_view name) {
    for (const FormatInfo &f : kFormats)
        if (f.name == name) return f.format;
    return std::nullopt;
}

std::optional<Format> format_for_extension(std::string_view ext) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const FormatInfo &f : kFormats)
        if (ext.size() == f.extension.size() && std::equal(ext.begin(), ext.end(), f.extension.begin(),
                                                           [&](char a, char b) { return lower(a) == b; }))
            return f.format;
    return std::nullopt;
}

std::string format_value(std::int16_t q8, bool raw) {
    if (raw) return std::to_string(q8);
    // q8 / 256 has at most eight decimals (1/256 = 0.00390625): print them all,
    // so the text reads back exactly as float or as double.
    const int a = q8 < 0 ? -q8 : q8;
    std::string s = (q8 < 0 ? "-" : "") + std::to_string(a >> 8);
    if (int frac = a & 0xFF) {
        std::string digits = std::to_string(frac * 390625);
        digits.insert(0, 8 - digits.size(), '0');
        digits.erase(digits.find_last_not_of('0') + 1);
        s += "." + digits;
    }
    return s;
}

}  // namespace tamo_features
