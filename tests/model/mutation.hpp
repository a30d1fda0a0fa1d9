// SPDX-License-Identifier: Apache-2.0
// Records pre-filled with a byte pattern, to see which fields a decoder wrote.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace tamo::test {

inline constexpr std::uint8_t kPattern = 0xA5;

template <class T>
T patterned() {
    T r;
    std::memset(static_cast<void *>(&r), kPattern, sizeof r);
    return r;
}

template <class T>
std::span<const std::uint8_t> bytes_of(const T &v) {
    return {reinterpret_cast<const std::uint8_t *>(&v), sizeof v};
}

inline bool is_pattern(std::span<const std::uint8_t> b) {
    for (std::uint8_t x : b)
        if (x != kPattern) return false;
    return true;
}

template <class T>
bool same_bytes(const T &a, const T &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// An exact-size heap copy of the first len bytes, so that the address
// sanitizer reports any read past them.
inline std::vector<std::uint8_t> prefix(const std::vector<std::uint8_t> &image, std::size_t len) {
    return {image.begin(), image.begin() + static_cast<std::ptrdiff_t>(len)};
}

}  // namespace tamo::test

#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "model/reader.hpp"

namespace tamo::test {

// One row of a table of image mutations: change the description, then poke
// the built bytes; expect a result, the stage where decoding stops, a field
// written before the failing check and the field after it still untouched.
template <class Record>
using FieldProbe = std::function<std::span<const std::uint8_t>(const Record &)>;

template <class Desc, class Image, class Record, class Stage>
struct MutationCase {
    std::string name;
    std::function<void(Desc &)> describe;
    std::function<void(Image &)> poke;
    std::uint32_t rc;
    Stage stage{};
    FieldProbe<Record> written{};
    FieldProbe<Record> untouched{};

    friend void PrintTo(const MutationCase &m, std::ostream *os) { *os << m.name; }
};

inline std::string test_name(const std::string &s) {
    std::string out;
    for (char c : s) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

// Decodes bytes with the plain decoder and with the checked one (which also
// reports its stage), both into patterned records, and checks the case;
// later(record, stage) lists the sub-records that stages after a failing
// one fill. Then every prefix must give the same result or 9, and a prefix
// of a valid image that gives 9 must be reported as too short: a range
// past the prefix's end that the whole image holds.
template <class Record, class Case, class Plain, class Checked, class Public, class Later>
void check_mutation(const Case &mu, const std::vector<std::uint8_t> &bytes, Plain plain_decode,
                    Checked checked_decode, Public public_checked, Later later) {
    Record plain = patterned<Record>();
    Record checked = patterned<Record>();
    decltype(mu.stage) stage{};
    EXPECT_EQ(plain_decode(bytes.data(), &plain), mu.rc);
    model::Shortfall whole;
    EXPECT_EQ(checked_decode(bytes.data(), bytes.size(), &checked, stage, &whole), mu.rc);
    if (whole.found) {
        EXPECT_GT(whole.offset + whole.length, bytes.size()) << "a shortfall inside the image";
    }
    if (mu.rc != 9) {
        EXPECT_FALSE(whole.found) << "a shortfall without result 9";
    }
    EXPECT_TRUE(same_bytes(plain, checked)) << "plain and checked records differ";
    if (mu.rc != 0) {
        EXPECT_EQ(stage, mu.stage);
        for (auto sub : later(plain, mu.stage))
            EXPECT_TRUE(is_pattern(sub)) << "a later sub-record was written";
    }
    if (mu.written) {
        EXPECT_FALSE(is_pattern(mu.written(plain))) << "field before the failing check not written";
    }
    if (mu.untouched) {
        EXPECT_TRUE(is_pattern(mu.untouched(plain))) << "field after the failing check written";
    }
    for (std::size_t len = 0; len < bytes.size(); ++len) {
        const std::vector<std::uint8_t> part = prefix(bytes, len);
        Record m = patterned<Record>();
        const std::uint32_t rc = public_checked(part.data(), part.size(), &m);
        ASSERT_TRUE(rc == mu.rc || rc == 9) << "prefix " << len << " gave " << rc;
        if (mu.rc != 0 || rc != 9) continue;
        model::Shortfall cut;
        ASSERT_EQ(checked_decode(part.data(), part.size(), &m, stage, &cut), 9u);
        ASSERT_TRUE(cut.found) << "prefix " << len << " not reported as too short";
        EXPECT_GT(cut.offset + cut.length, len) << "prefix " << len;
        EXPECT_LE(cut.offset + cut.length, bytes.size()) << "prefix " << len;
    }
}

}  // namespace tamo::test
