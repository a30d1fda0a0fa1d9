// SPDX-License-Identifier: Apache-2.0
#include "writers.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <stdexcept>

namespace tamo_features {
namespace {

// The order of the entries must follow the enumerators of Format, since format_info() indexes this
// array with the enum's value. Extensions stay in lower case because format_for_extension() lowers
// only its argument.
constexpr std::array<FormatInfo, 4> kFormats = {{
    {Format::csv, "csv", ".csv", false},
    {Format::npy, "npy", ".npy", true},
    {Format::htk, "htk", ".htk", true},
    {Format::kaldi, "kaldi", ".ark", false},
}};

// HTK parameter kinds: base MFCC with the _0, _D and _A qualifiers.
constexpr std::uint16_t kMfcc = 6;
constexpr std::uint16_t kHasC0 = 0x2000;
constexpr std::uint16_t kHasDelta = 0x0100;
constexpr std::uint16_t kHasAccel = 0x0200;
constexpr std::uint32_t kPeriod100ns = 100000;  // 10 ms

// Unsigned integers written byte by byte in a fixed order, whatever the host's.
template <typename U>
void put_le(std::string &out, U v) {
    for (std::size_t b = 0; b < sizeof v; ++b) out += static_cast<char>((v >> (8 * b)) & 0xFF);
}
template <typename U>
void put_be(std::string &out, U v) {
    // b is decremented inside the test, so the body sees sizeof v - 1 down to 0, most significant
    // byte first.
    for (std::size_t b = sizeof v; b-- > 0;) out += static_cast<char>((v >> (8 * b)) & 0xFF);
}

// The exact decimal of every Q8 value in natural units, made once: the
// text formats print millions of them.
struct DecimalTable {
    // Each slot holds text without a terminator; length[] says how much of it is valid.
    static constexpr std::size_t kWidth = 14;  // "-127.99609375" is 13
    char text[65536][kWidth];
    unsigned char length[65536];
    DecimalTable() {
        // The counter is an int because an int16_t could not step past 32767 to end the loop. The
        // slot is the value's 16-bit pattern, so -1 lands in slot 65535, and append_value() must
        // index with the same cast.
        for (int v = -32768; v <= 32767; ++v) {
            const std::string s = format_value(static_cast<std::int16_t>(v), false);
            const auto i = static_cast<std::uint16_t>(v);
            std::copy(s.begin(), s.end(), text[i]);
            length[i] = static_cast<unsigned char>(s.size());
        }
    }
};

const DecimalTable &decimals() {
    // Built on the first call, once even when several threads arrive together. The table is not
    // deleted, so it stays valid while other static objects are destroyed; it takes just under 1
    // MB.
    static const DecimalTable *table = new DecimalTable;
    return *table;
}

void append_value(std::string &out, std::int16_t q8, bool raw) {
    if (raw) {
        char buf[8];
        const auto r = std::to_chars(buf, buf + sizeof buf, q8);
        out.append(buf, r.ptr);
        return;
    }
    const DecimalTable &t = decimals();
    const auto i = static_cast<std::uint16_t>(q8);
    out.append(t.text[i], t.length[i]);
}

void append_centiseconds(std::string &out, std::int64_t cs) {
    // The negation is unsigned so that the smallest int64_t has a magnitude too. Writing the sign
    // apart from the digits keeps it when the whole part is zero: -5 gives a = 5 and prints
    // "-0.05".
    const std::uint64_t a = cs < 0 ? 0 - static_cast<std::uint64_t>(cs) : static_cast<std::uint64_t>(cs);
    if (cs < 0) out += '-';
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, a / 100);
    out.append(buf, r.ptr);
    const auto frac = static_cast<unsigned>(a % 100);
    out += '.';
    out += static_cast<char>('0' + frac / 10);
    out += static_cast<char>('0' + frac % 10);
}

std::string npy_header(bool raw, std::uint64_t rows, int dim) {
    std::string dict = std::string("{'descr': '") + (raw ? "<i2" : "<f4") +
                       "', 'fortran_order': False, 'shape': (" + std::to_string(rows) + ", " +
                       std::to_string(dim) + "), }";
    // Magic, version and length take 10 bytes; the header ends with '\n' and
    // pads the whole to 128 bytes, which holds any count: the header
    // reserved for an unknown count is rewritten in place.
    constexpr std::size_t kTotal = 128;
    // Dictionary and padding fill 117 bytes and the newline makes 118, the length stored below.
    // The size must not vary with the row count: finish() overwrites a header written for 0 rows,
    // and a longer one would run into the data.
    dict.append(kTotal - 10 - dict.size() - 1, ' ');
    dict += '\n';
    // The length is explicit because the version ends in a zero byte, which would otherwise end
    // the string early.
    std::string out("\x93NUMPY\x01\x00", 8);
    put_le(out, static_cast<std::uint16_t>(dict.size()));
    return out + dict;
}

std::string htk_header(std::uint64_t rows, int dim) {
    if (rows > UINT32_MAX) throw std::runtime_error("more vectors than an HTK file can count (4294967295)");
    // The kind is 0x2306 for rows with deltas and 0x2006 for any other dim.
    const std::uint16_t kind = dim == kWithDeltas ? kMfcc | kHasC0 | kHasDelta | kHasAccel : kMfcc | kHasC0;
    std::string out;
    put_be(out, static_cast<std::uint32_t>(rows));
    put_be(out, kPeriod100ns);
    put_be(out, static_cast<std::uint16_t>(4 * dim));
    put_be(out, kind);
    return out;
}

}  // namespace

FeatureWriter::FeatureWriter(Format format, Sink &sink, const WriteOptions &opt, int dim)
    : format_(format), sink_(sink), opt_(opt), dim_(dim) {
    switch (format_) {
        case Format::csv: {
            std::string head = "time";
            for (int k = 0; k < dim_; ++k) head += ',' + column_name(k);
            head += '\n';
            sink_.write(head);
            break;
        }
        case Format::kaldi:
            sink_.write(opt_.utterance + "  [");
            break;
        case Format::npy:
        case Format::htk:
            held_ = !sink_.patchable();
            // Taken before the header is written, so that finish() can patch it even when the sink
            // already held other bytes.
            header_at_ = sink_.position();
            if (!held_)
                sink_.write(format_ == Format::npy ? npy_header(opt_.raw, 0, dim_) : htk_header(0, dim_));
            break;
    }
}

void FeatureWriter::rows(const FeatureMatrix &chunk) {
    const std::size_t n = chunk.rows();
    // Outside held mode buf_ carries one chunk and keeps its capacity for the next. In held mode
    // it must keep growing, as it is the only copy of the rows.
    if (!held_) buf_.clear();
    const auto dim = static_cast<std::size_t>(dim_);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int16_t *row = chunk.row(i);
        switch (format_) {
            case Format::csv:
                append_centiseconds(buf_, chunk.centiseconds(i));
                for (std::size_t k = 0; k < dim; ++k) {
                    buf_ += ',';
                    append_value(buf_, row[k], opt_.raw);
                }
                buf_ += '\n';
                break;
            case Format::kaldi:
                // The newline comes before each row, not after, so that finish() can put the
                // closing bracket on the last row's line.
                buf_ += "\n ";
                for (std::size_t k = 0; k < dim; ++k) {
                    buf_ += ' ';
                    append_value(buf_, row[k], opt_.raw);
                }
                buf_ += ' ';
                break;
            case Format::npy:
                for (std::size_t k = 0; k < dim; ++k) {
                    if (opt_.raw)
                        put_le(buf_, static_cast<std::uint16_t>(row[k]));
                    else
                        put_le(buf_, std::bit_cast<std::uint32_t>(natural(row[k])));
                }
                break;
            case Format::htk:
                // HTK values are written as 4-byte floats whatever opt_.raw says, which matches
                // the 4 * dim bytes per vector in the header.
                for (std::size_t k = 0; k < dim; ++k)
                    put_be(buf_, std::bit_cast<std::uint32_t>(natural(row[k])));
                break;
        }
    }
    rows_ += n;
    if (!held_) sink_.write(buf_);
}

void FeatureWriter::finish() {
    switch (format_) {
        case Format::csv:
            break;
        case Format::kaldi:
            // A row already ends in a space. With no rows the bracket needs its own, giving "[ ]"
            // after the utterance id.
            sink_.write(rows_ ? "]\n" : " ]\n");
            break;
        case Format::npy:
        case Format::htk: {
            const std::string header =
                format_ == Format::npy ? npy_header(opt_.raw, rows_, dim_) : htk_header(rows_, dim_);
            if (held_) {
                sink_.write(header);
                sink_.write(buf_);
                buf_.clear();
                buf_.shrink_to_fit();
            } else {
                // The final header has exactly the length of the reserved one, so the rows after
                // it stay untouched.
                sink_.patch(header_at_, header);
            }
            break;
        }
    }
}

std::string render_features(Format format, const FeatureMatrix &m, const WriteOptions &opt) {
    StringSink sink;
    FeatureWriter w(format, sink, opt, m.dim);
    w.rows(m);
    w.finish();
    // A member of a local is not moved implicitly on return; without std::move the whole text
    // would be copied.
    return std::move(sink.data);
}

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
    // Example: q8 = -384 gives a = 384, whole part 1 and frac 128; 128 * 390625 = 50000000,
    // trimmed to "5", so "-1.5". For q8 = 1 the product 390625 is padded to "00390625". A zero
    // fraction prints no point.
    if (int frac = a & 0xFF) {
        std::string digits = std::to_string(frac * 390625);
        digits.insert(0, 8 - digits.size(), '0');
        digits.erase(digits.find_last_not_of('0') + 1);
        s += "." + digits;
    }
    return s;
}

}  // namespace tamo_features
