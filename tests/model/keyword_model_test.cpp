// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/model_builder.hpp"
#include "model/decode.hpp"
#include "mutation.hpp"
#include "tamo/model.h"

using tamo::model::KeywordStage;
using namespace tamo::images;
using namespace tamo::test;

namespace {

// Runs the tamo keyword model decoders over images built from an example description, checking the
// result code and how much of the record was filled. Most cases sit in one table: a row edits the
// description before the image is built, or bytes of the finished image, and a parameterised test
// passes it to the plain and the checked decoder. The other tests compare decoded pointers with
// the builder's layout, decode sections singly, shorten or shift the image, and feed sizes that
// run past its end. Records start out as a fill pattern, so a field no decoder wrote can be told
// apart. Decoded pointers lead into the image, which must outlive the record.
const void *at(const KeywordImage &img, std::size_t off) { return img.bytes.data.data() + off; }

// Which sub-record each stage fills; the stages after a failing one must
// leave theirs untouched.
std::vector<std::span<const std::uint8_t>> later_sub_records(const tamo_model &m, KeywordStage failed) {
    const tamo_model_v5 &v = m.version5;
    // The list covers the six sub-records of version5. The spans refer to m itself and copy
    // nothing, so the result is usable only while the caller's record lives.
    const std::vector<std::pair<KeywordStage, std::span<const std::uint8_t>>> all = {
        {KeywordStage::header, bytes_of(v.header)},
        {KeywordStage::configuration, bytes_of(v.configuration)},
        {KeywordStage::keyword_physical_state, bytes_of(v.keyword_physical_state)},
        {KeywordStage::user_physical_state, bytes_of(v.user_physical_state)},
        {KeywordStage::keyword_model, bytes_of(v.keyword_model)},
        {KeywordStage::user_model, bytes_of(v.user_model)},
    };
    std::vector<std::span<const std::uint8_t>> out;
    // The comparison relies on KeywordStage values being declared in decoding order. A failure in
    // keyword_model, for instance, leaves just user_model in the result, and a failure in
    // user_model leaves none of the six. A new stage needs both its place in the enum and a row
    // above.
    for (const auto &[stage, bytes] : all)
        if (stage > failed) out.push_back(bytes);
    return out;
}

using Mutation = MutationCase<KeywordModelDesc, KeywordImage, tamo_model, KeywordStage>;
// The lambda captures nothing and picks the member when it is called, so a row can name a part of
// a record that does not exist yet. It must return a view into the record passed in, hence the
// reference parameter.
#define FIELD(f) [](const tamo_model &m) { return bytes_of(m.f); }

void set_u16(KeywordImage &img, std::size_t off, std::uint16_t v) { img.bytes.put_u16(off, v); }

// Each row holds a name, an edit of the description, an edit of the image, and the expected
// result: 0 for success, 1 for an unsupported version, 9 for the other refusals. Failing rows add
// the stage and, except for name_check, two record parts: one filled by the time of the failure
// and the one following it, which must still be untouched. Accepted rows next to refused ones pin
// the limits, such as model_size 1000000 against 1000001.
std::vector<Mutation> mutations() {
    using S = KeywordStage;
    // Offsets here are relative to the configuration section. The inner lambda copies off and v,
    // because it runs long after this helper has returned. The edit hits the finished image, so
    // the tables keep the layout built from the old value.
    auto config16 = [](std::size_t off, std::uint16_t v) {
        return [=](KeywordImage &i) { set_u16(i, i.at.configuration + off, v); };
    };
    // Same as config16 for four-byte fields. The signed parameters are made negative by setting
    // the top bit, as in 0x80000000 for param_0.
    auto config32 = [](std::size_t off, std::uint32_t v) {
        return [=](KeywordImage &i) { i.bytes.put_u32(i.at.configuration + off, v); };
    };
    // Counts from the version 5 body, whose header keeps section offsets at 4 (configuration), 8
    // (keyword states), 12 (user states), 16 (keyword model) and 20 (user model), with the
    // trailing word at 24. Those stored offsets are themselves relative to the body.
    auto header32 = [](std::size_t off, std::uint32_t v) {
        return [=](KeywordImage &i) { i.bytes.put_u32(i.at.body + off, v); };
    };
    // This one changes the description, not the image, so it belongs in the second column of a row
    // while config16, config32 and header32 belong in the third.
    auto header_word = [](std::uint32_t w) { return [=](KeywordModelDesc &d) { d.header_word = w; }; };
    return {
        {"valid example", {}, {}, 0},
        {"bad magic",
         {},
         [](KeywordImage &i) { i.bytes.put_u32(0, 0x54783602); },
         9,
         S::global_header,
         FIELD(global_header.version),
         FIELD(version5.header)},
        {"bad magic, version 4, huge size",
         {},
         [](KeywordImage &i) {
             // Three faults at once fix the order of the checks. Version 4 alone gives 1, but here
             // the result must be 9 from the global header stage, so the version may be judged
             // only after the magic and size have passed.
             i.bytes.put_u32(0, 0);
             i.bytes.put_u32(4, 0xFFFFFFFF);
             i.bytes.put_u32(8, 4);
         },
         9,
         S::global_header,
         FIELD(global_header.version),
         FIELD(version5.header)},
        {"model_size 1000000", {}, [](KeywordImage &i) { i.bytes.put_u32(4, 1000000); }, 0},
        {"model_size 1000001",
         {},
         [](KeywordImage &i) { i.bytes.put_u32(4, 1000001); },
         9,
         S::global_header,
         FIELD(global_header),
         FIELD(version5.header)},
        {"version 4",
         {},
         [](KeywordImage &i) { i.bytes.put_u32(8, 4); },
         1,
         S::version,
         FIELD(global_header),
         FIELD(version5.header)},
        {"version 6",
         {},
         [](KeywordImage &i) { i.bytes.put_u32(8, 6); },
         1,
         S::version,
         FIELD(global_header),
         FIELD(version5.header)},

        {"header_word 0", header_word(0), {}, 0},
        {"header_word 0x10000", header_word(0x10000), {}, 0},
        {"header_word 0x1", header_word(0x1), {}, 0},
        {"header_word 0x1fff1", header_word(0x1FFF1), {}, 0},
        {"header_word 0x2",
         header_word(0x2),
         {},
         9,
         S::header,
         FIELD(version5.header.trailing_word),
         FIELD(version5.configuration)},
        {"header_word 0x10010",
         header_word(0x10010),
         {},
         9,
         S::header,
         FIELD(version5.header.trailing_word),
         FIELD(version5.configuration)},
        {"header_word 0x20000",
         header_word(0x20000),
         {},
         9,
         S::header,
         FIELD(version5.header.trailing_word),
         FIELD(version5.configuration)},
        {"header_word 0x20001",
         header_word(0x20001),
         {},
         9,
         S::header,
         FIELD(version5.header.trailing_word),
         FIELD(version5.configuration)},
        {"configuration after keyword states",
         {},
         [](KeywordImage &i) { i.bytes.put_u32(i.at.body + 4, i.bytes.get_u32(i.at.body + 8) + 1); },
         9,
         S::header,
         FIELD(version5.header.trailing_word),
         FIELD(version5.configuration)},
        {"user model before keyword model",
         {},
         [](KeywordImage &i) { i.bytes.put_u32(i.at.body + 20, i.bytes.get_u32(i.at.body + 16) - 1); },
         9,
         S::header,
         FIELD(version5.header.user_model_offset),
         FIELD(version5.configuration)},
        {"user states at the keyword states",  // passes the frame, fails its own tag
         {},
         [](KeywordImage &i) { i.bytes.put_u32(i.at.body + 12, i.bytes.get_u32(i.at.body + 8)); },
         9,
         S::user_physical_state,
         FIELD(version5.user_physical_state.tag),
         FIELD(version5.user_physical_state.state_count)},
        {"sections apart", [](KeywordModelDesc &d) { d.section_gap = 13; }, {}, 0},
        {"trailing_word anything", {}, header32(24, 0xFFFFFFFF), 0},

        {"keyword_count 0",
         {},
         config16(0, 0),
         9,
         S::configuration,
         FIELD(version5.configuration.reserved_1),
         FIELD(version5.keyword_physical_state)},
        {"keyword_table_length 99",
         {},
         config16(4, 99),
         9,
         S::configuration,
         FIELD(version5.configuration.name_check),
         FIELD(version5.keyword_physical_state)},
        {"fixed_value 101",
         {},
         config16(6, 101),
         9,
         S::configuration,
         FIELD(version5.configuration.fixed_value),
         FIELD(version5.keyword_physical_state)},
        {"param_0 negative",
         {},
         config32(8, 0x80000000),
         9,
         S::configuration,
         FIELD(version5.configuration.param_0),
         FIELD(version5.keyword_physical_state)},
        {"param_1 negative",
         {},
         config32(12, 0xFFFFFFFF),
         9,
         S::configuration,
         FIELD(version5.configuration.param_1),
         FIELD(version5.keyword_physical_state)},
        {"param_2 negative",
         {},
         config32(16, 0xFFFFFFFF),
         9,
         S::configuration,
         FIELD(version5.configuration.param_2),
         FIELD(version5.keyword_physical_state)},
        {"param_3 negative",
         {},
         config32(20, 0xFFFFFFFF),
         9,
         S::configuration,
         FIELD(version5.configuration.param_3),
         FIELD(version5.keyword_physical_state)},
        {"param_4 negative",
         {},
         config16(24, 0x8000),
         9,
         S::configuration,
         FIELD(version5.configuration.param_4),
         FIELD(version5.keyword_physical_state)},
        {"range 2..3", {}, config16(26, 2), 0},
        {"range_high 4",
         {},
         config16(28, 4),
         9,
         S::configuration,
         FIELD(version5.configuration.range_high),
         FIELD(version5.keyword_physical_state)},
        {"range 3..2",
         {},
         [](KeywordImage &i) {
             // The example's upper end is 3, since the row "range 2..3" gets by with setting the
             // low end alone. Here the two ends are swapped to 3 and 2, which leaves their order
             // as the thing to refuse.
             set_u16(i, i.at.configuration + 26, 3);
             set_u16(i, i.at.configuration + 28, 2);
         },
         9,
         S::configuration,
         FIELD(version5.configuration.range_low),
         FIELD(version5.keyword_physical_state)},
        {"keyword_count negative: fails names_size",
         {},
         config16(0, 0xFFFF),
         9,
         S::keyword_model,
         FIELD(version5.keyword_model.names_size),
         FIELD(version5.keyword_model.aux_value)},

        {"keyword state tag",
         {},
         [](KeywordImage &i) { i.bytes.put_u32(i.at.keyword_states, 0x64159387); },
         9,
         S::keyword_physical_state,
         FIELD(version5.keyword_physical_state.tag),
         FIELD(version5.keyword_physical_state.state_count)},
        {"keyword states above item_total",
         {},
         [](KeywordImage &i) { set_u16(i, i.at.keyword_states + 4, 4); },
         9,
         S::keyword_physical_state,
         FIELD(version5.keyword_physical_state.item_total),
         FIELD(version5.keyword_physical_state.vector_length)},
        {"keyword item_total not the sum",
         {},
         [](KeywordImage &i) { set_u16(i, i.at.keyword_states + 6, 4); },
         9,
         S::keyword_physical_state,
         FIELD(version5.keyword_physical_state.items_per_state),
         FIELD(version5.keyword_physical_state.item_data)},
        {"keyword states wrap to item_total",
         {},
         [](KeywordImage &i) {
             // The sum is kept in 32 bits: 4294967295 + 2 + 2 = 4294967299, which wraps to 3 and
             // so equals item_total. The row expects success, so summing in a wider type would
             // change which images are accepted.
             i.bytes.put_u32(i.at.keyword_states + 16, 0xFFFFFFFF);  // 1 + 2 + 0 -> 0xFFFFFFFF + 2 + 2
             i.bytes.put_u32(i.at.keyword_states + 24, 2);
         },
         0},
        {"user states 0, item_total 3",
         {},
         [](KeywordImage &i) { set_u16(i, i.at.user_states + 4, 0); },
         9,
         S::user_physical_state,
         FIELD(version5.user_physical_state.items_per_state),
         FIELD(version5.user_physical_state.item_words)},
        {"user states empty", [](KeywordModelDesc &d) { d.user_states = {}; }, {}, 0},
        {"user vectors empty", [](KeywordModelDesc &d) { d.user_vector_length = 0; }, {}, 0},

        {"keyword model tag",
         {},
         [](KeywordImage &i) { i.bytes.put_u32(i.at.keyword_model, 0x64159389); },
         9,
         S::keyword_model,
         FIELD(version5.keyword_model.tag),
         FIELD(version5.keyword_model.names_size)},
        {"names_size N",
         [](KeywordModelDesc &d) {
             // Empty names cannot meet the name rule, so the check must be off for this row to
             // reach success. Each empty name still takes its terminator, so two keywords need
             // names_size 2, the smallest value allowed; the next row pokes 1 and is refused.
             d.name_check = 0;
             d.keywords[0].name = d.keywords[1].name = "";
         },
         {},
         0},
        {"names_size N - 1",
         {},
         [](KeywordImage &i) { set_u16(i, i.at.keyword_model + 4, 1); },
         9,
         S::keyword_model,
         FIELD(version5.keyword_model.names_size),
         FIELD(version5.keyword_model.aux_value)},
        {"names_size negative",
         {},
         [](KeywordImage &i) { set_u16(i, i.at.keyword_model + 4, 0x8000); },
         9,
         S::keyword_model,
         FIELD(version5.keyword_model.names_size),
         FIELD(version5.keyword_model.aux_value)},
        {"lower above upper",
         [](KeywordModelDesc &d) { d.keywords[1].lower = 21; },
         {},
         9,
         S::keyword_model,
         FIELD(version5.keyword_model.upper_bound),
         FIELD(version5.keyword_model.name_length)},
        {"count_d 0",
         [](KeywordModelDesc &d) { d.keywords[1].pool_d = {}; },
         {},
         9,
         S::keyword_model,
         FIELD(version5.keyword_model.count_e),
         FIELD(version5.keyword_model.pool_a)},
        {"pool_a empty",
         [](KeywordModelDesc &d) {
             // Without pool_a entries the bound A is 0, so 0 is the one value that pool_d and
             // pool_e may still hold. They cannot simply be emptied as well, because a count_d of
             // 0 is refused on its own.
             for (KeywordDesc &k : d.keywords) {
                 k.pool_a = {};
                 k.pool_d = {0};
                 k.pool_e = {0};
             }
         },
         {},
         0},
        {"pool_a value 16384",
         [](KeywordModelDesc &d) { d.keywords[1].pool_a[0].value = 16384; },
         {},
         9,
         S::keyword_model,
         FIELD(version5.keyword_model.pool_a),
         FIELD(version5.keyword_model.pool_b)},
        {"pool_a state above state_count",
         [](KeywordModelDesc &d) { d.keywords[1].pool_a[0].state = 4; },
         {},
         9,
         S::keyword_model,
         FIELD(version5.keyword_model.pool_a),
         FIELD(version5.keyword_model.pool_b)},
        {"link -3 to a 1",
         [](KeywordModelDesc &d) { d.keywords[1].pool_a[0].link = -3; },
         {},
         9,
         S::keyword_model,
         FIELD(version5.keyword_model.pool_b),
         FIELD(version5.keyword_model.pool_c)},
        {"link -3 to a 2",
         [](KeywordModelDesc &d) {
             // A negative link selects the pool_b entry at its magnitude, so -3 looks at
             // pool_b[3]. With keyword 1's entry set to 2 the link is accepted, whereas the row
             // before leaves a 1 there and fails. Positive links skip this lookup, as the next row
             // shows.
             d.keywords[1].pool_a[0].link = -3;
             d.keywords[1].pool_b = {2};
         },
         {},
         0},
        {"link 3 to a 1 is not examined",
         [](KeywordModelDesc &d) { d.keywords[1].pool_a[0].link = 3; },
         {},
         0},
        {"pool_d above A",
         [](KeywordModelDesc &d) { d.keywords[1].pool_d = {4}; },
         {},
         9,
         S::keyword_model,
         FIELD(version5.keyword_model.pool_d),
         FIELD(version5.keyword_model.pool_e)},
        {"pool_e above A",
         [](KeywordModelDesc &d) {
             // The first value is in range and just the second exceeds A, so a check that stopped
             // after the first entry of a keyword would miss it.
             d.keywords[1].pool_e = {0, 4};
         },
         {},
         9,
         S::keyword_model,
         FIELD(version5.keyword_model.pool_e),
         FIELD(version5.keyword_model.param_c)},
        {"state_ref_count 0",
         {},
         [](KeywordImage &i) { set_u16(i, i.at.state_ref_count + 2, 0); },
         9,
         S::keyword_model,
         FIELD(version5.keyword_model.state_ref_count),
         FIELD(version5.keyword_model.state_ref)},
        {"state_ref_count 2",
         {},
         [](KeywordImage &i) { set_u16(i, i.at.state_ref_count, 2); },
         9,
         S::keyword_model,
         FIELD(version5.keyword_model.state_ref_count),
         FIELD(version5.keyword_model.state_ref)},
        {"state_ref[0] above state_count",
         [](KeywordModelDesc &d) { d.keywords[0].state_ref = 4; },
         {},
         9,
         S::keyword_model,
         FIELD(version5.keyword_model.state_ref),
         FIELD(version5.keyword_model.keyword_entry)},
        {"keyword_entry word equal to byte 3",
         [](KeywordModelDesc &d) { d.keywords[1].entry_word = 255; },
         {},
         9,
         S::keyword_model,
         FIELD(version5.keyword_model.keyword_entry),
         FIELD(version5.keyword_model.param_d)},

        {"user model tag",
         {},
         [](KeywordImage &i) { i.bytes.put_u32(i.at.user_model, 0); },
         9,
         S::user_model,
         FIELD(version5.user_model.tag),
         FIELD(version5.user_model.user_area_size)},
        {"user_area_size U", [](KeywordModelDesc &d) { d.user_area_size = 2; }, {}, 0},
        {"user_area_size U - 1",
         [](KeywordModelDesc &d) { d.user_area_size = 1; },
         {},
         9,
         S::user_model,
         FIELD(version5.user_model.user_area_size),
         FIELD(version5.user_model.user_param)},
        {"user flag 2",
         {},
         [](KeywordImage &i) { set_u16(i, i.at.user_flags + 2, 2); },
         9,
         S::user_model,
         FIELD(version5.user_model.user_flags),
         FIELD(version5.user_model.flag_values_a)},
        {"user_flag_count off by one",
         {},
         [](KeywordImage &i) {
             // The example has three flags, so this claims four while the tables stay laid out for
             // three. The flags table then reaches into the values behind it, and one of those is
             // refused as a flag. The cast is needed because adding 1 to a 16-bit value yields an
             // int.
             set_u16(i, i.at.configuration + 36,
                     static_cast<std::uint16_t>(i.bytes.get_u16(i.at.configuration + 36) + 1));
         },
         9,
         S::user_model,
         FIELD(version5.user_model.user_flags),
         FIELD(version5.user_model.flag_values_a)},
        {"extended flag 2",
         {},
         [](KeywordImage &i) { set_u16(i, i.at.extended_flags + 10, 2); },
         9,
         S::user_model,
         FIELD(version5.user_model.extended_flags),
         FIELD(version5.user_model.extended_values)},
        {"no users",
         [](KeywordModelDesc &d) {
             // The user area must be at least as large as the user count, as the rows for U and U
             // - 1 show with two users. With no users, an area of 0 meets that bound exactly.
             d.user_count = 0;
             d.user_area_size = 0;
         },
         {},
         0},

        {"name 1 with hello changed",
         [](KeywordModelDesc &d) { d.keywords[1].name[1] = 'a'; },
         {},
         9,
         S::name_check},
        {"name 1 with the marker changed",
         [](KeywordModelDesc &d) { d.keywords[1].name[6] = 'e'; },
         {},
         9,
         S::name_check},
        {"name 1 not terminated",
         {},
         [](KeywordImage &i) { i.bytes.put_u8(i.at.names + 6 + 12, 'x'); },
         9,
         S::name_check},
        {"name 1 longer than the rule",
         [](KeywordModelDesc &d) { d.keywords[1].name += "zz"; },
         {},
         9,
         S::name_check},
        {"name_check off",
         [](KeywordModelDesc &d) {
             // With the check switched off, a name that shares nothing with name 0 is accepted;
             // the same name would fail at the name_check stage otherwise.
             d.name_check = 0;
             d.keywords[1].name = "other";
         },
         {},
         0},
        {"one keyword, check on",
         [](KeywordModelDesc &d) {
             // Removing keyword 1 also removes its pool entries and so lowers A. The pool_d and
             // pool_e values of keyword 0 are therefore set again to fit the smaller bound, and
             // its first link is cleared so that it selects nothing in pool_b. The name check then
             // has no second name to compare.
             d.keywords.pop_back();
             d.keywords[0].pool_d = {2};
             d.keywords[0].pool_e = {2};
             d.keywords[0].pool_a[0].link = 0;
         },
         {},
         0},
        {"three keywords, short name 0",
         [](KeywordModelDesc &d) {
             // The rule for later names is the text of name 0, then "#ESB#", then two bytes of any
             // value, then the terminator. Shortening name 0 to "a" moves the marker to index 1 in
             // the others. Keyword 2 is a copy of keyword 1, so its tables are already valid and
             // just the name differs.
             d.keywords[0].name = "a";
             d.keywords[1].name = "a#ESB#\xff\xff";
             d.keywords.push_back(d.keywords[1]);
             d.keywords[2].name = "a#ESB#12";
         },
         {},
         0},
        {"name_length[0] 0: empty text, marker one byte early",
         [](KeywordModelDesc &d) { d.keywords[1].name = std::string("#ESB#") + "ab"; },
         [](KeywordImage &i) {
             // name 1 now starts at names; the byte before it must be '#'.
             set_u16(i, i.at.name_length, 0);
         },
         9, S::name_check},
        {"name_length[0] 0: the marker starts in the last name length",
         [](KeywordModelDesc &d) {
             // With name_length[0] poked to 0, name 1 is taken to start at names[0] and its marker
             // one byte earlier. That byte has to be '#', names[0..3] give "ESB#", names[4..5] are
             // the two free bytes "xy", and names[6] is the terminator.
             d.keywords[0].name = "ESB#xy";  // names[0..3] finish the marker, names[6] is 0
             d.keywords[1].name = "z";
         },
         [](KeywordImage &i) {
             // A stored name length includes the terminator, so the text of name 0 is one shorter:
             // 6 stands for the five characters of "hello". A stored 0 gives a text length of -1,
             // which is what moves the marker in front of names.
             set_u16(i, i.at.name_length, 0);
             // The length table lies directly before names and is little-endian, so 0x2300 is
             // stored as 00 23 and its second byte, '#', ends up at names[-1]. The decoder must
             // accept the row although this length of 8960 is far larger than the name area.
             set_u16(i, i.at.name_length + 2, 0x2300);  // its high byte, names[-1], is '#'
         },
         0},
    };
}

// The fixture has no state of its own; it exists so that each table row runs and reports as a
// separate test.
class KeywordMutation : public ::testing::TestWithParam<Mutation> {};

// The order of the steps matters. The description edit comes before the build because the builder
// derives sizes and offsets from it; the image edit comes after, because it needs the positions in
// img.at and must not be evened out by the layout. A row writes {} for an edit it does not use,
// hence the tests before the calls. The example is made afresh each time, so no row sees another's
// changes.
TEST_P(KeywordMutation, ResultRecordAndTruncations) {
    const Mutation &mu = GetParam();
    KeywordModelDesc desc = example_keyword_model();
    if (mu.describe) mu.describe(desc);
    KeywordImage img = build_keyword_image(desc);
    if (mu.poke) mu.poke(img);
    check_mutation<tamo_model>(mu, img.bytes.data, tamo_model_decoder, tamo::model::decode_keyword_checked,
                               tamo_model_decoder_checked, later_sub_records);
}

// GoogleTest requires parameter names to be unique within a suite and made of letters, digits and
// underscores. Two rows whose names become equal after test_name would stop the suite from being
// registered.
INSTANTIATE_TEST_SUITE_P(Checks, KeywordMutation, ::testing::ValuesIn(mutations()),
                         [](const auto &info) { return test_name(info.param.name); });

TEST(KeywordModel, RecordPointsAtEveryTable) {
    const KeywordImage img = build_keyword_image(example_keyword_model());
    // The pattern makes a field that the decoder forgot show up as a wrong value instead of a
    // lucky zero. The decode below is an ASSERT because the checks after it would follow
    // meaningless pointers and counts.
    tamo_model m = patterned<tamo_model>();
    ASSERT_EQ(tamo_model_decoder(img.bytes.data.data(), &m), 0u);
    const tamo_model_v5 &v = m.version5;
    EXPECT_EQ(m.global_header.magic, TAMO_MODEL_MAGIC);
    EXPECT_EQ(m.global_header.model_size, img.bytes.size());
    EXPECT_EQ(v.header.header_word, 0x10001u);
    EXPECT_EQ(v.header.trailing_word, 0xDEADBEEFu);
    EXPECT_EQ(v.configuration.keyword_count, 2);
    EXPECT_EQ(v.configuration.user_count, 2);
    EXPECT_EQ(v.configuration.user_flag_count, 3);
    EXPECT_EQ(v.configuration.name_check, 1);

    // Three states: 12 bytes of counts and 4 of padding.
    const auto &ks = v.keyword_physical_state;
    EXPECT_EQ(ks.state_count, 3);
    EXPECT_EQ(ks.item_total, 3);
    EXPECT_EQ(ks.vector_length, 13);
    EXPECT_EQ(static_cast<const void *>(ks.items_per_state), at(img, img.at.keyword_states + 16));
    EXPECT_EQ(ks.item_data, at(img, img.at.keyword_states + 32));
    // Five items: 20 bytes of words and 12 of padding; vectors of 5 take 8 values.
    const auto &us = v.user_physical_state;
    // The 32 consists of 16 bytes ahead of the state counts and 16 for the counts with their
    // padding. The item words and their padding take another 32, which puts the vectors at 64.
    EXPECT_EQ(static_cast<const void *>(us.item_words), at(img, img.at.user_states + 32));
    EXPECT_EQ(static_cast<const void *>(us.item_vectors), at(img, img.at.user_states + 64));
    // Each vector takes 8 values of two bytes, so 16 bytes. Five of them end at 64 + 80 = 144, and
    // next points there.
    EXPECT_EQ(us.next, at(img, img.at.user_states + 64 + 5 * 16));

    const auto &k = v.keyword_model;
    // Name 0 takes 6 bytes and name 1 takes 13, both with their terminators, which makes 19.
    EXPECT_EQ(k.names_size, 19);
    EXPECT_EQ(k.aux_value, 0x1234);
    EXPECT_EQ(k.aux_block, 0x0102030405060708ull);
    const auto &u = v.user_model;
    EXPECT_EQ(u.user_area_size, 3);

    // Every table pointer of both model sections, against where the builder put the table.
    const KeywordLayout &l = img.at;
    // Converting to const void * lets tables of different element types share one array. The two
    // next pointers are included so that the end of each section is checked too. A table added to
    // the record needs a row here, since nothing else would notice it missing.
    const std::pair<const void *, std::size_t> tables[] = {
        {k.lower_bound, l.lower_bound},
        {k.upper_bound, l.upper_bound},
        {k.name_length, l.name_length},
        {k.names, l.names},
        {k.param_a, l.param_a},
        {k.keyword_table, l.keyword_table},
        {k.param_b, l.param_b},
        {k.count_a, l.count_a},
        {k.count_b, l.count_b},
        {k.count_c, l.count_c},
        {k.count_d, l.count_d},
        {k.count_e, l.count_e},
        {k.pool_a, l.pool_a},
        {k.pool_b, l.pool_b},
        {k.pool_c, l.pool_c},
        {k.pool_d, l.pool_d},
        {k.pool_e, l.pool_e},
        {k.param_c, l.param_c},
        {k.state_ref_count, l.state_ref_count},
        {k.state_ref, l.state_ref},
        {k.keyword_entry, l.keyword_entry},
        {k.param_d, l.param_d},
        {k.next, l.next},
        {u.user_param, l.user_param},
        {u.user_area, l.user_area},
        {u.user_flags, l.user_flags},
        {u.flag_values_a, l.flag_values_a},
        {u.extended_flags, l.extended_flags},
        {u.extended_values, l.extended_values},
        {u.flag_values_b, l.flag_values_b},
        {u.next, l.user_next},
    };
    // The number in the failure message is the row's position in the array above, counted from 0.
    for (std::size_t i = 0; i < std::size(tables); ++i)
        EXPECT_EQ(tables[i].first, at(img, tables[i].second)) << "table " << i;
}

TEST(KeywordModel, EmptyPhysicalStateSection) {
    // state_count 0, item_total 0: every table starts at section + 16.
    Bytes s;
    // The tag and 12 zero bytes make up the whole 16-byte section. The expected pointers therefore
    // equal the end of the buffer; they are compared but must not be read through.
    s.u32(0x64159387);
    s.fill(12);
    tamo_model_v5 v = patterned<tamo_model_v5>();
    ASSERT_EQ(tamo_model_user_physical_state_decoder_v5(s.data.data(), &v), 0u);
    EXPECT_EQ(static_cast<const void *>(v.user_physical_state.item_words), s.data.data() + 16);
    EXPECT_EQ(static_cast<const void *>(v.user_physical_state.item_vectors), s.data.data() + 16);
    EXPECT_EQ(v.user_physical_state.next, s.data.data() + 16);
    // The tag is replaced in place, so the buffer does not move and the same zero counts now form
    // a keyword state section. The two kinds differ in their tag by one, and each decoder accepts
    // just its own.
    s.put_u32(0, 0x64159386);
    ASSERT_EQ(tamo_model_keyword_physical_state_decoder_v5(s.data.data(), &v), 0u);
    EXPECT_EQ(v.keyword_physical_state.item_data, s.data.data() + 16);
}

TEST(KeywordModel, SectionDecodersOneByOneEqualTheFrame) {
    const KeywordImage img = build_keyword_image(example_keyword_model());
    // The global header is three four-byte fields: magic at 0, size at 4 and version at 8. The
    // body follows at 12.
    const std::uint8_t *body = img.bytes.data.data() + 12;
    tamo_model whole = patterned<tamo_model>();
    ASSERT_EQ(tamo_model_decoder(img.bytes.data.data(), &whole), 0u);
    tamo_model_v5 v = patterned<tamo_model_v5>();
    // The header has to come first, because the calls below take their offsets from v.header. The
    // later sections also depend on earlier ones through v: the model decoders get no counts as
    // arguments, so keyword, user and state counts must already be in the record.
    ASSERT_EQ(tamo_model_header_decoder_v5(body, &v), 0u);
    EXPECT_EQ(tamo_model_configuration_decoder_v5(body + v.header.configuration_offset, &v), 0u);
    EXPECT_EQ(tamo_model_keyword_physical_state_decoder_v5(body + v.header.keyword_physical_state_offset, &v),
              0u);
    EXPECT_EQ(tamo_model_user_physical_state_decoder_v5(body + v.header.user_physical_state_offset, &v), 0u);
    EXPECT_EQ(tamo_model_keyword_model_decoder_v5(body + v.header.keyword_model_offset, &v), 0u);
    EXPECT_EQ(tamo_model_user_model_decoder_v5(body + v.header.user_model_offset, &v), 0u);
    // The comparison covers all bytes of the version 5 record, including any that no decoder
    // writes. It can hold because both records began with the same pattern and both decodes point
    // into the same image.
    EXPECT_TRUE(same_bytes(v, whole.version5));
    tamo_model_v5 framed = patterned<tamo_model_v5>();
    EXPECT_EQ(tamo_model_decoder_v5(body, &framed), 0u);
    EXPECT_TRUE(same_bytes(framed, whole.version5));
    tamo_model gh = patterned<tamo_model>();
    EXPECT_EQ(tamo_model_global_header_decoder(img.bytes.data.data(), &gh), 0u);
    // Decoding the global header alone must not touch the version 5 part.
    EXPECT_TRUE(is_pattern(bytes_of(gh.version5)));
}

// The shortest prefix that decodes is exactly the end of the last byte read:
// the checked decoder asks for no byte the plain one does not read.
TEST(KeywordModelChecked, ShortestDecodablePrefixIsTheLastByteRead) {
    const KeywordImage img = build_keyword_image(example_keyword_model());
    const std::size_t end = img.at.last_read_end;
    // Starting 40 bytes short gives 40 lengths that must fail before the first that must succeed.
    // The loop then runs on to the full image, so bytes behind the last one read must not change
    // the result. The subtraction is unsigned and needs an image that reads at least 40 bytes.
    for (std::size_t len = end - 40; len <= img.bytes.size(); ++len) {
        const std::vector<std::uint8_t> part = prefix(img.bytes.data, len);
        tamo_model checked = patterned<tamo_model>();
        const std::uint32_t rc = tamo_model_decoder_checked(part.data(), part.size(), &checked);
        ASSERT_EQ(rc, len >= end ? 0u : 9u) << "prefix " << len;
        // The plain decoder takes no length, so it may run only on a prefix that the checked one
        // has accepted. Both decode part and not img, since the records store addresses and would
        // differ if the buffers did.
        if (rc == 0) {
            tamo_model plain = patterned<tamo_model>();
            ASSERT_EQ(tamo_model_decoder(part.data(), &plain), 0u);
            EXPECT_TRUE(same_bytes(plain, checked));
        }
    }
}

TEST(KeywordModelChecked, OutOfRangeImagesGive9) {
    // A size of 0 has to be refused before either pointer is used.
    EXPECT_EQ(tamo_model_decoder_checked(nullptr, 0, nullptr), 9u);
    // Four bytes are fewer than the 12 of the global header. The record must keep its pattern in
    // full, so nothing may be stored before the size has been tested.
    const std::uint8_t tiny[4] = {0x01, 0x36, 0x78, 0x54};
    tamo_model m = patterned<tamo_model>();
    EXPECT_EQ(tamo_model_decoder_checked(tiny, sizeof tiny, &m), 9u);
    EXPECT_TRUE(is_pattern(bytes_of(m)));

    struct Case {
        const char *name;
        std::function<void(KeywordImage &)> poke;
    };
    // These values have to get past the plain field checks where possible, so that the image size
    // decides. The offset 0xFFFFFFF0 still lies behind the keyword model and so passes the order
    // check. Negating -32768 gives 32768, which does not fit in a signed 16-bit value, so the
    // index must be worked out in a wider type.
    const Case cases[] = {
        {"section offset past the end", [](KeywordImage &i) { i.bytes.put_u32(i.at.body + 20, 0xFFFFFFF0); }},
        {"link -32768",  // pool_b[32768] lies far past this image
         [](KeywordImage &i) { i.bytes.put_u16(i.at.pool_a, 0x8000); }},
        {"huge state count",
         [](KeywordImage &i) {
             // Both counts are raised together, because more states than items would be refused
             // before any size is worked out. The state counts alone would then take 65535 * 4 =
             // 262140 bytes.
             i.bytes.put_u16(i.at.user_states + 4, 0xFFFF);
             i.bytes.put_u16(i.at.user_states + 6, 0xFFFF);
         }},
        {"huge names_size", [](KeywordImage &i) { i.bytes.put_u16(i.at.keyword_model + 4, 0x7FFF); }},
        {"huge user area", [](KeywordImage &i) { i.bytes.put_u16(i.at.user_model + 4, 0xFFFF); }},
        {"huge keyword count", [](KeywordImage &i) { i.bytes.put_u16(i.at.configuration, 0x7FFF); }},
    };
    for (const Case &c : cases) {
        // A new image for each case keeps one poke from hiding or causing the failure of the next.
        KeywordImage img = build_keyword_image(example_keyword_model());
        c.poke(img);
        tamo_model r = patterned<tamo_model>();
        EXPECT_EQ(tamo_model_decoder_checked(img.bytes.data.data(), img.bytes.size(), &r), 9u) << c.name;
    }
}

TEST(KeywordModel, AlignmentDoesNotMatter) {
    const KeywordImage img = build_keyword_image(example_keyword_model());
    tamo_model ref = patterned<tamo_model>();
    ASSERT_EQ(tamo_model_decoder(img.bytes.data.data(), &ref), 0u);
    // Shifts 1 to 7 cover the other positions within an 8-byte word; the unshifted image serves as
    // the reference.
    for (std::size_t shift = 1; shift < 8; ++shift) {
        std::vector<std::uint8_t> buf(shift);
        buf.insert(buf.end(), img.bytes.data.begin(), img.bytes.data.end());
        tamo_model m = patterned<tamo_model>();
        ASSERT_EQ(tamo_model_decoder_checked(buf.data() + shift, img.bytes.size(), &m), 0u) << shift;
        // The whole records cannot be compared, because their pointers lead into different
        // buffers. The configuration is compared by its bytes, and aux_block stands for the
        // eight-byte fields, which are the widest to be read from an odd address.
        EXPECT_TRUE(same_bytes(m.version5.configuration, ref.version5.configuration));
        EXPECT_EQ(m.version5.keyword_model.aux_block, ref.version5.keyword_model.aux_block);
        // The expected address is the shifted start plus the builder's offset with no rounding.
        // Padding must therefore be counted from positions in the image; rounding the actual
        // address up would miss the table for these shifts.
        EXPECT_EQ(static_cast<const void *>(m.version5.keyword_model.pool_e),
                  buf.data() + shift + img.at.pool_e);
    }
}

}  // namespace
