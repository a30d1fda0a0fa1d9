// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "tamo/platform.h"
#include "tamo_build_id.hpp"

namespace {

// The list starts with one empty string and grows at each underscore, so the field count is the
// number of underscores plus one. Empty fields are kept: "a__b" gives "a", "" and "b", and an
// empty string gives one empty field.
std::vector<std::string> split(const std::string &s) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == '_')
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}

// An empty string fails, so a label field that passes with kDigits has at least one digit for
// std::stoull to parse.
bool all_of(const std::string &s, const char *set) {
    return !s.empty() && s.find_first_not_of(set) == std::string::npos;
}

constexpr const char *kDigits = "0123456789";

TEST(BuildId, RecordLayout) {
    static_assert(sizeof shared_lib_build_property == 20);
    // The array sizes include the terminating NUL, so they are one more than the lengths checked
    // with strlen below. A text that ended early would keep the array size but fail the length
    // check.
    static_assert(std::is_same_v<decltype(shared_lib_engineering_build_id), const char[66]>);
    static_assert(std::is_same_v<decltype(shared_lib_tarnwell_build_id), const char[96]>);
    EXPECT_EQ(offsetof(tamo_build_property, version_major), 0u);
    EXPECT_EQ(offsetof(tamo_build_property, version_minor), 4u);
    EXPECT_EQ(offsetof(tamo_build_property, version_patch), 8u);
    EXPECT_EQ(offsetof(tamo_build_property, source_date), 12u);
    EXPECT_EQ(offsetof(tamo_build_property, source_time), 16u);
    for (const char *label : {shared_lib_engineering_build_id, shared_lib_tarnwell_build_id}) {
        const std::string s(label);
        EXPECT_TRUE(all_of(s, "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_.-")) << s;
    }
    EXPECT_EQ(std::strlen(shared_lib_engineering_build_id), 65u);
    EXPECT_EQ(std::strlen(shared_lib_tarnwell_build_id), 95u);
}

// The library holds what was configured, and the records agree with each
// other: date and time of the property are the UTC calendar form of the
// labels' stamp.
TEST(BuildId, RecordsDescribeTheConfiguredSource) {
    const tamo_build_property &p = shared_lib_build_property;
    EXPECT_EQ(p.version_major, TAMO_BUILD_VERSION_MAJOR);
    EXPECT_EQ(p.version_minor, TAMO_BUILD_VERSION_MINOR);
    EXPECT_EQ(p.version_patch, TAMO_BUILD_VERSION_PATCH);
    EXPECT_STREQ(shared_lib_engineering_build_id, TAMO_BUILD_ENGINEERING_ID);
    EXPECT_STREQ(shared_lib_tarnwell_build_id, TAMO_BUILD_TARNWELL_ID);

    const auto eng = split(shared_lib_engineering_build_id);
    const auto rel = split(shared_lib_tarnwell_build_id);
    // These stop the test on failure, because the indexing below would run past a shorter list and
    // std::stoull throws on text without a leading number.
    ASSERT_EQ(eng.size(), 3u);
    ASSERT_EQ(rel.size(), 4u);
    ASSERT_TRUE(all_of(eng[0], kDigits));
    ASSERT_TRUE(all_of(rel[0], kDigits));
    const std::uint64_t stamp = std::stoull(eng[0]);
    EXPECT_EQ(std::stoull(rel[0]), stamp);
    EXPECT_EQ(stamp, TAMO_BUILD_SOURCE_EPOCH);

    using namespace std::chrono;
    // sys_seconds counts from 1970-01-01 00:00:00 UTC, so the calendar split below does not depend
    // on the time zone of the machine.
    const sys_seconds t{seconds{static_cast<std::int64_t>(stamp)}};
    const year_month_day ymd{floor<days>(t)};
    const hh_mm_ss hms{t - floor<days>(t)};
    const unsigned y = static_cast<unsigned>(static_cast<int>(ymd.year()));
    const unsigned m = static_cast<unsigned>(ymd.month()), d = static_cast<unsigned>(ymd.day());
    // Date and time are packed as decimal digits: 7 March 2024 gives 20240307, and 09:05:03 gives
    // 90503 with no leading zero.
    EXPECT_EQ(p.source_date, y * 10000 + m * 100 + d);
    EXPECT_EQ(p.source_time,
              hms.hours().count() * 10000 + hms.minutes().count() * 100 + hms.seconds().count());
    char date[16];
    std::snprintf(date, sizeof date, "%04u-%02u-%02u", y, m, d);
    EXPECT_EQ(eng[1], date);
    EXPECT_EQ(eng[2], "TAMOCmnModule");

    // The version numbers are not padded, so 1, 2 and 3 must read REL-1.2.3.
    EXPECT_EQ(rel[1], "REL-" + std::to_string(p.version_major) + "." + std::to_string(p.version_minor) + "." +
                          std::to_string(p.version_patch));
    // This field is checked for its character set and for not being empty, not for a value.
    EXPECT_TRUE(all_of(rel[2], "0123456789abcdefghijklmnopqrstuvwxyz.-")) << rel[2];
    EXPECT_EQ(rel[3], "TAMOCmnModule");
}

}  // namespace
