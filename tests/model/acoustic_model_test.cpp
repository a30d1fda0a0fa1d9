// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/model_builder.hpp"
#include "model/decode.hpp"
#include "mutation.hpp"
#include "tamo/model.h"

using tamo::model::AcdStage;
using namespace tamo::images;
using namespace tamo::test;

namespace {

// Describes a model, builds its binary image together with the offset of each table, decodes the
// image into an acd_model and checks the fields and pointers that result. A table of mutations
// spoils or varies one thing at a time, either in the description before the build or in the bytes
// after it, and states the result code and how far decoding got. Other tests run the decoding
// steps singly, decode the metainfo apart, and give the size-checked decoder shortened or
// out-of-range images, which must yield 9.
const void *at(const AcdImage &img, std::size_t off) { return img.bytes.data.data() + off; }

// Collects the parts of the record that a decoder stopping at the failed stage must not have
// touched. The comparison relies on AcdStage values rising in decoding order: a failure in header
// yields all five spans. The spans point into m, so m has to outlive them.
std::vector<std::span<const std::uint8_t>> later_sub_records(const acd_model &m, AcdStage failed) {
    const std::vector<std::pair<AcdStage, std::span<const std::uint8_t>>> all = {
        {AcdStage::configuration, bytes_of(m.configuration)},
        {AcdStage::detection_physical_state, bytes_of(m.detection_physical_state)},
        {AcdStage::change_physical_state, bytes_of(m.change_physical_state)},
        {AcdStage::sound_model, bytes_of(m.sound_model)},
        {AcdStage::metainfo, bytes_of(m.metainfo)},  // never filled by acd_model_decoder
    };
    std::vector<std::span<const std::uint8_t>> out;
    for (const auto &[stage, bytes] : all)
        if (stage > failed) out.push_back(bytes);
    return out;
}

using Mutation = MutationCase<AcdModelDesc, AcdImage, acd_model, AcdStage>;
// A row uses two of these: a field already written when the decoder stops, then one it has not
// reached. For a wrong sound model tag they are tag and area_size, as the tag is stored before it
// is checked.
#define FIELD(f) [](const acd_model &m) { return bytes_of(m.f); }

// A row holds a name, a change to the description, a change to the built bytes, the result code,
// the stage and two field readers. Rows that end after a 0 are variants the decoder must accept.
std::vector<Mutation> mutations() {
    using S = AcdStage;
    // group_kind is a table of 32-bit words, so group 2 sits 8 bytes in. The returned lambda
    // captures by copy, because these parameters are gone by the time the row is run.
    auto kind = [](std::size_t group, std::uint32_t k) {
        return [=](AcdImage &i) { i.bytes.put_u32(i.at.group_kind + 4 * group, k); };
    };
    // The pointer to member picks the table's offset from the layout, so one helper serves
    // index_list_1, index_list_2 and change_list. Entries are 16-bit: index 3 writes at byte 6.
    // The limits are exclusive and belong to a group, so an entry equal to its own group's
    // det_limit is refused while a larger one in another group may pass.
    auto u16_at = [](std::size_t AcdLayout::*table, std::size_t index, std::uint16_t v) {
        return [=](AcdImage &i) { i.bytes.put_u16(i.at.*table + 2 * index, v); };
    };
    return {
        {"valid example", {}, {}, 0, S::sound_model, FIELD(sound_model.next), FIELD(metainfo)},
        {"version 1",
         [](AcdModelDesc &d) { d.version = 1; },
         {},
         2,
         S::header,
         FIELD(header.word_7),
         FIELD(configuration)},
        {"version 3",
         [](AcdModelDesc &d) { d.version = 3; },
         {},
         2,
         S::header,
         FIELD(header.word_7),
         FIELD(configuration)},
        {"row_length_a 0",
         [](AcdModelDesc &d) { d.row_length_a = 0; },
         {},
         9,
         S::sound_model,
         FIELD(change_physical_state.next),
         FIELD(sound_model)},
        {"row_length_b 0",
         [](AcdModelDesc &d) { d.row_length_b = 0; },
         {},
         9,
         S::sound_model,
         FIELD(change_physical_state.next),
         FIELD(sound_model)},
        {"sound model tag",
         {},
         [](AcdImage &i) { i.bytes.put_u32(i.at.sound_model, 0xFBA4CCD1); },
         9,
         S::sound_model,
         FIELD(sound_model.tag),
         FIELD(sound_model.area_size)},
        {"kinds 1, 16 and 256",
         [](AcdModelDesc &d) {
             // The kinds are changed before the image is built, so that kind_mask can follow them:
             // 16 + 1 + 256 = 273 in place of the example's 257.
             d.groups[0].kind = 16;
             d.groups[1].kind = 1;
         },
         {},
         0},
        {"kind 2",
         {},
         kind(1, 2),
         9,
         S::sound_model,
         FIELD(sound_model.group_kind),
         FIELD(sound_model.group_word_a)},
        {"kind 17",
         {},
         kind(2, 17),
         9,
         S::sound_model,
         FIELD(sound_model.group_kind),
         FIELD(sound_model.group_word_a)},
        {"kind 0",
         {},
         kind(0, 0),
         9,
         S::sound_model,
         FIELD(sound_model.group_kind),
         FIELD(sound_model.group_word_a)},
        {"kind_mask 256 for kinds 1 and 256",
         {},
         [](AcdImage &i) { i.bytes.put_u32(i.at.configuration + 4, 256); },
         9,
         S::sound_model,
         FIELD(sound_model.group_kind),
         FIELD(sound_model.group_word_a)},
        {"index_count_1 0",
         [](AcdModelDesc &d) { d.groups[1].index_list_1 = {}; },
         {},
         9,
         S::sound_model,
         FIELD(sound_model.index_count_1),
         FIELD(sound_model.index_list_1)},
        {"index_count_2 0",
         [](AcdModelDesc &d) { d.groups[2].index_list_2 = {}; },
         {},
         9,
         S::sound_model,
         FIELD(sound_model.index_count_2),
         FIELD(sound_model.index_list_2)},
        {"index_list_1 entry at det_limit",
         {},
         u16_at(&AcdLayout::index_list_1, 1, 4),
         9,
         S::sound_model,
         FIELD(sound_model.index_list_1),
         FIELD(sound_model.index_count_2)},
        {"index_list_1 entry of the last group at det_limit",
         {},
         u16_at(&AcdLayout::index_list_1, 3, 9),
         9,
         S::sound_model,
         FIELD(sound_model.index_list_1),
         FIELD(sound_model.index_count_2)},
        {"index_list_2 entry at its group's det_limit",
         {},
         u16_at(&AcdLayout::index_list_2, 3, 2),
         9,
         S::sound_model,
         FIELD(sound_model.index_list_2),
         FIELD(sound_model.change_count)},
        {"index_list_2 entry below its own group's det_limit", {}, u16_at(&AcdLayout::index_list_2, 0, 3), 0},
        {"change_list entry at state_count",
         {},
         u16_at(&AcdLayout::change_list, 2, 3),
         9,
         S::sound_model,
         FIELD(sound_model.change_list),
         FIELD(sound_model.group_param_f)},
        {"change_count 0 everywhere",
         [](AcdModelDesc &d) {
             // An empty change list is valid, unlike an empty index list: a zero index_count_1 or
             // index_count_2 gives 9 in the rows above.
             for (AcdGroupDesc &g : d.groups) g.change_list = {};
         },
         {},
         0},
        {"physical-state sections hold anything",
         {},
         [](AcdImage &i) {
             // Bytes 0 to 3 and 12 to 15 become 0xFF. Were the counts between them changed as
             // well, det_limit would be looked up elsewhere and the index lists checked against
             // unrelated values.
             for (std::size_t off = 0; off < 16; ++off) {
                 if (off >= 4 && off < 12) continue;  // keep the counts that locate det_limit
                 i.bytes.put_u8(i.at.detection + off, 0xFF);
             }
             i.bytes.put_u32(i.at.change, 0);
             // Bytes 4 to 9 of this section stay as built. The row expects 0, so the decoder must
             // take the overwritten bytes without checking them.
             for (std::size_t off = 10; off < 16; ++off) i.bytes.put_u8(i.at.change + off, 0xFF);
         },
         0},
        {"no groups", [](AcdModelDesc &d) { d.groups = {}; }, {}, 0},
        {"no groups, kind_mask set", [](AcdModelDesc &d) { d.groups = {}; },
         [](AcdImage &i) { i.bytes.put_u32(i.at.configuration + 4, 1); }, 9, S::sound_model,
         FIELD(sound_model.group_kind), FIELD(sound_model.group_word_a)},
    };
}

class AcdMutation : public ::testing::TestWithParam<Mutation> {};

TEST_P(AcdMutation, ResultRecordAndTruncations) {
    const Mutation &mu = GetParam();
    // The order matters: describe works on the description, so it must run before the build, and
    // poke needs the finished bytes and their offsets. A row's {} leaves the callable empty, so
    // that step is skipped.
    AcdModelDesc desc = example_acd_model();
    if (mu.describe) mu.describe(desc);
    AcdImage img = build_acd_image(desc);
    if (mu.poke) mu.poke(img);
    check_mutation<acd_model>(mu, img.bytes.data, acd_model_decoder, tamo::model::decode_acd_checked,
                              acd_model_decoder_checked, later_sub_records);
}

// The row's name becomes part of the test's name, which googletest requires to be unique and free
// of spaces; two rows must not map to one name.
INSTANTIATE_TEST_SUITE_P(Checks, AcdMutation, ::testing::ValuesIn(mutations()),
                         [](const auto &info) { return test_name(info.param.name); });

TEST(AcdModel, RecordPointsAtEveryTable) {
    const AcdImage img = build_acd_image(example_acd_model());
    // The record starts filled with a pattern, so a field the decoder fails to write does not hold
    // a plausible value by chance.
    acd_model m = patterned<acd_model>();
    ASSERT_EQ(acd_model_decoder(img.bytes.data.data(), &m), 0u);
    EXPECT_EQ(m.header.word_0, 0xA0C0D001u);
    EXPECT_EQ(m.header.word_7, img.at.metainfo);
    EXPECT_EQ(m.configuration.kind_mask, 257u);
    EXPECT_EQ(m.configuration.group_count, 3);
    EXPECT_EQ(m.configuration.rest[17], 0x44);

    const auto &d = m.detection_physical_state;
    EXPECT_EQ(d.det_count, 4);
    EXPECT_EQ(d.det_value_count, 3u);
    const auto &c = m.change_physical_state;
    EXPECT_EQ(c.extra_2, 0x0E02);
    const auto &s = m.sound_model;
    EXPECT_EQ(s.area_size, 5);
    EXPECT_EQ(s.aux_value, 0x5151);

    const AcdLayout &l = img.at;
    const std::size_t g = 3;
    // Each pair is a pointer from the record and the offset the builder noted for that table.
    // group_param_a to group_param_e have one 16-bit entry for each of the g = 3 groups and lie
    // back to back, so group_param_e starts 24 bytes after group_param_a.
    const std::pair<const void *, std::size_t> tables[] = {
        {d.det_table, l.detection + 16},
        {d.det_limit, l.det_limit},
        {d.det_entries, l.det_entries},
        {d.det_values, l.det_values},
        {d.next, l.det_next},
        {c.items_per_state, l.change + 16},
        {c.item_words, l.item_words},
        {c.next, l.change_next},
        {s.group_block, l.sound_model + 8},
        {s.group_pair_a, l.group_pair_a},
        {s.group_pair_b, l.group_pair_b},
        {s.group_kind, l.group_kind},
        {s.group_word_a, l.group_word_a},
        {s.group_word_b, l.group_word_b},
        {s.group_param_a, l.group_param_a},
        {s.group_param_b, l.group_param_a + 2 * g},
        {s.group_param_c, l.group_param_a + 4 * g},
        {s.group_param_d, l.group_param_a + 6 * g},
        {s.group_param_e, l.group_param_a + 8 * g},
        {s.area, l.area},
        {s.row_table_a, l.row_table_a},
        {s.row_table_b, l.row_table_b},
        {s.index_count_1, l.index_count_1},
        {s.index_list_1, l.index_list_1},
        {s.index_count_2, l.index_count_2},
        {s.index_list_2, l.index_list_2},
        {s.change_count, l.change_count},
        {s.change_list, l.change_list},
        {s.group_param_f, l.group_param_f},
        {s.next, l.next},
    };
    for (std::size_t i = 0; i < std::size(tables); ++i)
        EXPECT_EQ(tables[i].first, at(img, tables[i].second)) << "table " << i;
    // The padding of the example's counts, as the format spells it out.
    // det_count 4: det_table and det_limit take 8 bytes each. Three change
    // states take 12 bytes + 4, five items 20 + 4, vectors of 5 take 8 values.
    EXPECT_EQ(l.det_limit, l.detection + 24);
    // The 16 bytes of det_entries run from 32 to 48, and three 2-byte det_values end at 54 with no
    // padding after them.
    EXPECT_EQ(l.det_entries, l.detection + 32);
    EXPECT_EQ(l.det_values, l.detection + 48);
    EXPECT_EQ(l.det_next, l.detection + 54);
    EXPECT_EQ(l.item_words, l.change + 32);
    EXPECT_EQ(static_cast<const void *>(c.item_vectors), at(img, l.change + 56));
    // Five vectors of 8 values, 2 bytes each, take 5 * 16 = 80 bytes, so the section ends at 136.
    EXPECT_EQ(l.change_next, l.change + 56 + 5 * 16);
}

TEST(AcdModel, NoGroupsLeavesEveryLaterTableAtTheEndOfTheRowTables) {
    AcdModelDesc desc = example_acd_model();
    desc.groups = {};
    const AcdImage img = build_acd_image(desc);
    acd_model m = patterned<acd_model>();
    ASSERT_EQ(acd_model_decoder(img.bytes.data.data(), &m), 0u);
    const auto &s = m.sound_model;
    // Without groups the tables before the area are empty, so the area starts 8 bytes into the
    // section and its end is where each later pointer lands. With an area of 5 bytes that is byte
    // 13: nothing is rounded up.
    const void *end = at(img, img.at.sound_model + 8 + desc.area_size);
    for (const void *p :
         {static_cast<const void *>(s.row_table_b), static_cast<const void *>(s.index_count_1),
          static_cast<const void *>(s.index_list_1), static_cast<const void *>(s.index_list_2),
          static_cast<const void *>(s.change_list), static_cast<const void *>(s.group_param_f), s.next})
        EXPECT_EQ(p, end);
}

TEST(AcdModel, StepsOneByOneEqualTheDecoder) {
    const AcdImage img = build_acd_image(example_acd_model());
    const std::uint8_t *image = img.bytes.data.data();
    acd_model whole = patterned<acd_model>();
    ASSERT_EQ(acd_model_decoder(image, &whole), 0u);
    acd_model m = patterned<acd_model>();
    // The header has to come first because the other steps take their offsets from m.header. The
    // sound model comes last: it is given just its own section, so the det_limit and row lengths
    // it needs must already be in m.
    ASSERT_EQ(acd_model_header_decoder(image, &m), 0u);
    EXPECT_EQ(acd_model_configuration_decoder(image + m.header.configuration_offset, &m), 0u);
    EXPECT_EQ(
        acd_model_detection_physical_state_decoder(image + m.header.detection_physical_state_offset, &m), 0u);
    EXPECT_EQ(acd_model_change_physical_state_decoder(image + m.header.change_physical_state_offset, &m), 0u);
    EXPECT_EQ(acd_model_sound_model_decoder(image + m.header.sound_model_offset, &m), 0u);
    // Both records start from the same pattern, so bytes that neither route writes, such as
    // metainfo, compare equal as well.
    EXPECT_TRUE(same_bytes(m, whole));
}

TEST(AcdModel, Metainfo) {
    const AcdImage img = build_acd_image(example_acd_model());
    const std::uint8_t *meta = img.bytes.data.data() + img.at.metainfo;
    acd_model m = patterned<acd_model>();
    ASSERT_EQ(acd_model_metainfo_decoder(meta, &m), 0u);
    EXPECT_EQ(m.metainfo.tag, 0xFCACCCDFu);
    EXPECT_EQ(m.metainfo.meta_length, example_acd_model().meta.size());
    EXPECT_EQ(m.metainfo.meta_data, meta + 6);

    // Eight bytes are enough, as decoding stops at the tag. Flipping the lowest bit turns the
    // final DF into DE; the wrong tag is still stored, while meta_length keeps its pattern.
    std::vector<std::uint8_t> bad(meta, meta + 8);
    bad[0] ^= 1;
    acd_model b = patterned<acd_model>();
    EXPECT_EQ(acd_model_metainfo_decoder(bad.data(), &b), 9u);
    EXPECT_EQ(b.metainfo.tag, 0xFCACCCDEu);
    EXPECT_TRUE(is_pattern(bytes_of(b.metainfo.meta_length)));

    acd_model c = patterned<acd_model>();
    EXPECT_EQ(tamo::model::decode_acd_metainfo_checked(img.bytes.data.data(), img.bytes.size(),
                                                       img.at.metainfo, &c),
              0u);
    EXPECT_TRUE(same_bytes(c.metainfo, m.metainfo));
    // Five bytes remain after this offset, one fewer than the 6 that come before the metadata
    // itself.
    EXPECT_EQ(tamo::model::decode_acd_metainfo_checked(img.bytes.data.data(), img.bytes.size(),
                                                       img.bytes.size() - 5, &c),
              9u);
    // With the largest 64-bit offset, adding 6 wraps round to 5, so an end computed by plain
    // addition would look in range.
    EXPECT_EQ(tamo::model::decode_acd_metainfo_checked(img.bytes.data.data(), img.bytes.size(), ~0ull, &c),
              9u);
}

TEST(AcdModelChecked, ShortestDecodablePrefixIsTheLastByteRead) {
    const AcdImage img = build_acd_image(example_acd_model());
    const std::size_t end = img.at.last_read_end;
    // The 20 lengths below end must fail and each one from end on must succeed, so the checked
    // decoder may not ask for a byte more than it reads.
    for (std::size_t len = end - 20; len <= img.bytes.size(); ++len) {
        const std::vector<std::uint8_t> part = prefix(img.bytes.data, len);
        acd_model checked = patterned<acd_model>();
        const std::uint32_t rc = acd_model_decoder_checked(part.data(), part.size(), &checked);
        ASSERT_EQ(rc, len >= end ? 0u : 9u) << "prefix " << len;
        if (rc == 0) {
            acd_model plain = patterned<acd_model>();
            // Both records are decoded from part, not img, since they hold pointers into the image
            // and would differ otherwise.
            ASSERT_EQ(acd_model_decoder(part.data(), &plain), 0u);
            EXPECT_TRUE(same_bytes(plain, checked));
        }
    }
}

TEST(AcdModelChecked, OutOfRangeImagesGive9) {
    // A header too short to copy whole gives 9 even with a wrong version word.
    std::vector<std::uint8_t> header(build_acd_image(example_acd_model()).bytes.data);
    // The header is 32 bytes, so 31 is one short. Version 3 in a whole header gives 2 in the
    // mutation table, so the 9 shows that the length is tested first.
    header.resize(31);
    header[8] = 3;
    acd_model m = patterned<acd_model>();
    EXPECT_EQ(acd_model_decoder_checked(header.data(), header.size(), &m), 9u);
    EXPECT_EQ(acd_model_decoder_checked(nullptr, 0, &m), 9u);

    struct Case {
        const char *name;
        std::function<void(AcdImage &)> poke;
    };
    const Case cases[] = {
        {"det_limit far away (det_count huge)",
         [](AcdImage &i) { i.bytes.put_u16(i.at.detection + 4, 0xFFFF); }},
        {"more groups than det_limit entries in the image",
         [](AcdImage &i) {
             // Put the detection section at the image's end: det_limit[0] is its last u16.
             const std::size_t end = i.bytes.size();
             // The appended section is 4 + 2 + 10 = 16 bytes, followed by 0xFFFF as det_limit[0].
             // That large limit lets the entries of group 0 pass, and the limit of group 1 then
             // lies past the end.
             i.bytes.u32(0);
             i.bytes.u16(0);  // det_count 0: det_limit at section + 16
             i.bytes.fill(10);
             i.bytes.u16(0xFFFF);
             // Byte 16 of the header holds detection_physical_state_offset, which now leads to the
             // appended section; the old one stays in the image unused.
             i.bytes.put_u32(16, static_cast<std::uint32_t>(end));
         }},
        {"sound model offset past the end", [](AcdImage &i) { i.bytes.put_u32(24, 0x7FFFFFFF); }},
        {"huge area", [](AcdImage &i) { i.bytes.put_u16(i.at.sound_model + 4, 0xFFFF); }},
        {"huge row length", [](AcdImage &i) { i.bytes.put_u16(i.at.configuration + 10, 0xFFFF); }},
    };
    for (const Case &c : cases) {
        AcdImage img = build_acd_image(example_acd_model());
        c.poke(img);
        acd_model r = patterned<acd_model>();
        EXPECT_EQ(acd_model_decoder_checked(img.bytes.data.data(), img.bytes.size(), &r), 9u) << c.name;
    }
}

}  // namespace
