// SPDX-License-Identifier: Apache-2.0
#include "model_builder.hpp"

#include <stdexcept>

namespace tamo::images {

// Builds keyword and acoustic-context model images from descriptions, and records beside the bytes
// the offset at which each table landed. Both builders append their sections in file order,
// reserve the head's offset words, and patch them once the positions are known. Multi-byte values
// go out low byte first, whether appended or patched. Table contents are mostly counting patterns
// and filler bytes, while counts and lists come from the description. The two example functions
// supply descriptions ready to pass to the builders.
void Bytes::u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
}
void Bytes::u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
}
void Bytes::u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
}
// Alignment is relative to start, not to the image, so a section keeps its inner layout wherever
// it begins. 28 bytes padded to 8 gain 4; an aligned size gains none. The multiple must not be 0.
void Bytes::pad_to(std::size_t multiple, std::size_t start, std::uint8_t v) {
    while ((size() - start) % multiple != 0) u8(v);
}
void Bytes::put_u16(std::size_t off, std::uint16_t v) {
    put_u8(off, static_cast<std::uint8_t>(v));
    put_u8(off + 1, static_cast<std::uint8_t>(v >> 8));
}
void Bytes::put_u32(std::size_t off, std::uint32_t v) {
    put_u16(off, static_cast<std::uint16_t>(v));
    put_u16(off + 2, static_cast<std::uint16_t>(v >> 16));
}
std::uint16_t Bytes::get_u16(std::size_t off) const {
    return static_cast<std::uint16_t>(data.at(off) | (data.at(off + 1) << 8));
}
std::uint32_t Bytes::get_u32(std::size_t off) const {
    // The upper half is widened before the shift: as a promoted int, 0x8000 or more shifted by 16
    // would not fit.
    return get_u16(off) | (static_cast<std::uint32_t>(get_u16(off + 2)) << 16);
}

namespace {

std::uint32_t sum(const std::vector<std::uint32_t> &v) {
    std::uint32_t s = 0;
    for (std::uint32_t x : v) s += x;
    return s;
}

// Integer division drops the remainder: 5 rounded to 4 gives 8 / 4 * 4 = 8, and 8 stays 8. m must
// not be 0.
std::size_t round_up(std::size_t n, std::size_t m) { return (n + m - 1) / m * m; }

// The 16-byte head and per-state table of a physical-state section.
void physical_state_head(Bytes &b, std::uint32_t tag, const std::vector<std::uint32_t> &states,
                         std::uint16_t vector_length, const std::uint16_t extra[3]) {
    const std::size_t start = b.size();
    b.u32(tag);
    b.u16(static_cast<std::uint16_t>(states.size()));
    // The total is stored in 16 bits while callers write items for the full sum, so it must stay
    // below 65536 for head and tables to agree.
    b.u16(static_cast<std::uint16_t>(sum(states)));
    b.u16(vector_length);
    for (int i = 0; i < 3; ++i) b.u16(extra[i]);
    for (std::uint32_t s : states) b.u32(s);
    b.pad_to(8, start);
}

// item_words (padded to word_align), then item_total vectors of
// vector_length rounded up to 4 values.
void item_tables(Bytes &b, std::size_t item_total, std::uint16_t vector_length, std::size_t word_align) {
    // Padding is measured from the first item word: 3 items take 12 bytes, then 4 bytes of 0xEE
    // for an alignment of 8 or 16.
    const std::size_t start = b.size();
    for (std::size_t i = 0; i < item_total; ++i) b.u32(0x1000u + static_cast<std::uint32_t>(i));
    b.pad_to(word_align, start, 0xEE);
    // The value shows its place: vector 2, element 3 holds 203. With a vector_length of 5 each
    // vector takes 8 values, the last three being 0xEEEE.
    for (std::size_t i = 0; i < item_total; ++i)
        for (std::size_t j = 0; j < round_up(vector_length, 4); ++j)
            b.u16(static_cast<std::uint16_t>(j < vector_length ? 100 * i + j : 0xEEEE));
}

}  // namespace

// The two keywords have pools of different sizes, and the second sets no pool_c, so per-keyword
// slices cannot be found by assuming equal lengths.
KeywordModelDesc example_keyword_model() {
    KeywordModelDesc d;
    KeywordDesc hello;
    hello.name = "hello";
    hello.lower = 3;
    hello.upper = 3;
    hello.pool_a = {{-1, 7, 16383, 3}, {2, 0, 100, 0}};
    hello.pool_b = {0, 5, -7};
    hello.pool_c = {9};
    hello.pool_d = {3, 0};
    hello.pool_e = {3};
    hello.state_ref = 3;
    KeywordDesc variant;
    // Two raw bytes follow the text, making 12 characters; name_length will be 13 with the
    // terminator.
    variant.name = std::string("hello#ESB#") + '\x01' + '\x02';
    variant.lower = 10;
    variant.upper = 20;
    variant.pool_a = {{-2, 1, 0, 1}};
    // The index 3 counts across the joined pools: hello supplies entries 0 to 2.
    variant.pool_b = {1};  // pool_b[3] = 1 is never a link target
    variant.pool_d = {1};
    variant.pool_e = {0, 2};
    variant.state_ref = 7;  // only state_ref[0] is checked
    variant.entry_word = 300;
    variant.entry_byte3 = 255;
    d.keywords = {hello, variant};
    return d;
}

// Only an empty keyword list is refused. Other fields are written as given, narrowed to their
// field width, so a description can also produce an inconsistent image.
KeywordImage build_keyword_image(const KeywordModelDesc &d) {
    if (d.keywords.empty()) throw std::invalid_argument("a keyword model needs a keyword");
    KeywordImage img;
    Bytes &b = img.bytes;
    KeywordLayout &at = img.at;
    const std::size_t n = d.keywords.size(), users = d.user_count;
    constexpr std::uint16_t no_extra[3] = {0, 0, 0};

    b.u32(0x54783601);
    b.u32(0);  // model_size, set at the end
    b.u32(5);
    // Section offsets are counted from here, 12 bytes into the image, not from its first byte.
    const std::size_t body = b.size();
    b.fill(28);
    // The gap comes before the section and the returned position after it, so stored offsets skip
    // the 0xCC bytes.
    auto section = [&] {
        b.fill(d.section_gap, 0xCC);
        return b.size();
    };

    at.configuration = section();
    b.u16(static_cast<std::uint16_t>(n));
    b.u16(d.user_count);
    b.u16(100);
    b.u16(100);
    for (std::int32_t p : d.params) b.u32(static_cast<std::uint32_t>(p));
    b.u16(static_cast<std::uint16_t>(d.param_4));
    b.u16(d.range_low);
    b.u16(d.range_high);
    b.fill(6, 0xAB);
    std::vector<std::uint16_t> user_flags = d.user_flags, extended = d.extended_flags;
    // An empty list asks for the default pattern 1, 0, 1 repeated, one flag per keyword and user:
    // 2 keywords and 2 users give 1, 0, 1, 1. A supplied list is used at whatever length it has.
    if (user_flags.empty())
        for (std::size_t i = 0; i < n * users; ++i) user_flags.push_back(i % 3 != 1);
    // The default here has one more row than there are users and alternates 0, 1.
    if (extended.empty())
        for (std::size_t i = 0; i < (users + 1) * n; ++i) extended.push_back(i % 2);
    // These are sums of the flag values, not counts of flags. They set how many values the user
    // model section carries, and f also goes into the configuration, so both lists must be final
    // by now.
    std::uint16_t f = 0, x = 0;
    for (std::uint16_t v : user_flags) f = static_cast<std::uint16_t>(f + v);
    for (std::uint16_t v : extended) x = static_cast<std::uint16_t>(x + v);
    b.u16(f);
    b.u8(static_cast<std::uint8_t>(d.name_check));
    b.u8(0xAB);

    at.keyword_states = section();
    physical_state_head(b, 0x64159386, d.keyword_states, d.keyword_vector_length, no_extra);
    for (std::uint32_t i = 0; i < sum(d.keyword_states); ++i) b.u32(0x2000u + i);  // item data

    at.user_states = section();
    physical_state_head(b, 0x64159387, d.user_states, d.user_vector_length, no_extra);
    item_tables(b, sum(d.user_states), d.user_vector_length, 16);

    at.keyword_model = section();
    // The size precedes the names in the section, so it is added up first: each name with its
    // terminator, plus the padding. For the example keywords that is 6 + 13 = 19 before padding.
    std::size_t names_size = static_cast<std::size_t>(d.names_padding);
    for (const KeywordDesc &k : d.keywords) names_size += k.name.size() + 1;
    b.u32(0x64159388);
    b.u16(static_cast<std::uint16_t>(names_size));
    b.u16(0x1234);
    b.u64(0x0102030405060708ull);
    at.lower_bound = b.size();
    for (const KeywordDesc &k : d.keywords) b.u16(k.lower);
    at.upper_bound = b.size();
    for (const KeywordDesc &k : d.keywords) b.u16(k.upper);
    at.name_length = b.size();
    for (const KeywordDesc &k : d.keywords) b.u16(static_cast<std::uint16_t>(k.name.size() + 1));
    at.names = b.size();
    for (const KeywordDesc &k : d.keywords) {
        for (char c : k.name) b.u8(static_cast<std::uint8_t>(c));
        b.u8(0);
    }
    b.fill(static_cast<std::size_t>(d.names_padding), 0x5A);
    at.param_a = b.size();
    // The param tables each count from their own base (0xA0, 0xB0 and so on), so a value read from
    // the wrong table stands out with few keywords.
    for (std::size_t i = 0; i < n; ++i) b.u16(static_cast<std::uint16_t>(0xA0 + i));
    at.keyword_table = b.size();
    // There are 100 values per keyword, numbered through: the second keyword's part starts with
    // 100.
    for (std::size_t i = 0; i < n * 100; ++i) b.u16(static_cast<std::uint16_t>(i));
    at.param_b = b.size();
    for (std::size_t i = 0; i < n; ++i) b.u16(static_cast<std::uint16_t>(0xB0 + i));
    // Counts are stored table by table, not keyword by keyword. A reader finds a keyword's slice
    // of a pool by adding the counts before it: with 2 entries for hello, the variant's pool_a
    // starts 2 * 8 = 16 bytes in.
    at.count_a = b.size();
    for (const KeywordDesc &k : d.keywords) b.u16(static_cast<std::uint16_t>(k.pool_a.size()));
    at.count_b = b.size();
    for (const KeywordDesc &k : d.keywords) b.u16(static_cast<std::uint16_t>(k.pool_b.size()));
    at.count_c = b.size();
    for (const KeywordDesc &k : d.keywords) b.u16(static_cast<std::uint16_t>(k.pool_c.size()));
    at.count_d = b.size();
    for (const KeywordDesc &k : d.keywords) b.u16(static_cast<std::uint16_t>(k.pool_d.size()));
    at.count_e = b.size();
    for (const KeywordDesc &k : d.keywords) b.u16(static_cast<std::uint16_t>(k.pool_e.size()));
    at.pool_a = b.size();
    for (const KeywordDesc &k : d.keywords)
        for (const PoolAEntry &e : k.pool_a) {
            // Negative links are stored in two's complement: -1 becomes 0xFFFF.
            b.u16(static_cast<std::uint16_t>(e.link));
            b.u16(e.extra);
            b.u16(e.value);
            b.u16(e.state);
        }
    at.pool_b = b.size();
    for (const KeywordDesc &k : d.keywords)
        for (std::int16_t v : k.pool_b) b.u16(static_cast<std::uint16_t>(v));
    at.pool_c = b.size();
    for (const KeywordDesc &k : d.keywords)
        for (std::uint16_t v : k.pool_c) b.u16(v);
    at.pool_d = b.size();
    for (const KeywordDesc &k : d.keywords)
        for (std::uint16_t v : k.pool_d) b.u16(v);
    at.pool_e = b.size();
    // Each value heads a 16-byte record, the other 14 bytes being filler, so the stride is 16 and
    // not 2.
    for (const KeywordDesc &k : d.keywords)
        for (std::uint16_t v : k.pool_e) {
            b.u16(v);
            b.fill(14, 0x77);
        }
    at.param_c = b.size();
    for (std::size_t i = 0; i < n; ++i) b.u16(static_cast<std::uint16_t>(0xC0 + i));
    at.state_ref_count = b.size();
    // One reference per keyword; this must match the single state_ref written for each keyword
    // next.
    for (std::size_t i = 0; i < n; ++i) b.u16(1);
    at.state_ref = b.size();
    for (const KeywordDesc &k : d.keywords) b.u16(k.state_ref);
    at.keyword_entry = b.size();
    for (const KeywordDesc &k : d.keywords) {
        b.u16(k.entry_word);
        b.u8(0x11);
        b.u8(k.entry_byte3);
        b.u32(0x22222222);
    }
    at.param_d = b.size();
    for (std::size_t i = 0; i < n; ++i) b.u16(static_cast<std::uint16_t>(0xD0 + i));
    at.next = b.size();
    b.u32(0xF00DF00D);

    at.user_model = section();
    b.u32(0x64159389);
    b.u16(d.user_area_size);
    at.user_param = b.size();
    for (std::size_t i = 0; i < users; ++i) b.u16(static_cast<std::uint16_t>(0xE0 + i));
    at.user_area = b.size();
    b.fill(d.user_area_size, 0x33);
    at.user_flags = b.size();
    for (std::uint16_t v : user_flags) b.u16(v);
    at.flag_values_a = b.size();
    // The number of entries is the flag sum f, so a flag of 2 accounts for two values.
    // flag_values_b below has the same length.
    for (std::size_t i = 0; i < f; ++i) b.u16(static_cast<std::uint16_t>(0x100 + i));
    at.extended_flags = b.size();
    for (std::uint16_t v : extended) b.u16(v);
    // The mark falls right after the extended flags, so it equals the offset of extended_values;
    // the value tables behind it lie past this point.
    at.last_read_end = b.size();
    at.extended_values = b.size();
    for (std::size_t i = 0; i < x; ++i) b.u16(static_cast<std::uint16_t>(0x200 + i));
    at.flag_values_b = b.size();
    for (std::size_t i = 0; i < f; ++i) b.u16(static_cast<std::uint16_t>(0x300 + i));
    at.user_next = b.size();
    b.u32(0xF00DF00D);

    at.body = body;
    b.put_u32(body + 0, d.header_word);
    // With no section gap the configuration lies at 12 + 28 = 40 and the stored offset is 28.
    b.put_u32(body + 4, static_cast<std::uint32_t>(at.configuration - body));
    b.put_u32(body + 8, static_cast<std::uint32_t>(at.keyword_states - body));
    b.put_u32(body + 12, static_cast<std::uint32_t>(at.user_states - body));
    b.put_u32(body + 16, static_cast<std::uint32_t>(at.keyword_model - body));
    b.put_u32(body + 20, static_cast<std::uint32_t>(at.user_model - body));
    b.put_u32(body + 24, d.trailing_word);
    // The size covers the whole image, head included, so it is taken after the last append.
    b.put_u32(4, static_cast<std::uint32_t>(b.size()));
    return img;
}

// Three groups with lists of unequal length. Two share kind 256, so the combined mask has fewer
// bits than there are groups.
AcdModelDesc example_acd_model() {
    AcdModelDesc d;
    AcdGroupDesc speech, noise, music;
    speech.kind = 1;
    speech.det_limit = 4;
    speech.index_list_1 = {0, 3};
    speech.index_list_2 = {2};
    speech.change_list = {0, 2};
    noise.kind = 256;
    noise.det_limit = 2;
    noise.index_list_1 = {1};
    noise.index_list_2 = {0, 1, 1};
    music.kind = 256;
    music.det_limit = 9;
    music.index_list_1 = {8};
    music.index_list_2 = {5};
    music.change_list = {1};
    d.groups = {speech, noise, music};
    return d;
}

// Unlike the keyword image, offsets here count from the first byte of the image and sections
// follow each other without a configurable gap.
AcdImage build_acd_image(const AcdModelDesc &d) {
    AcdImage img;
    Bytes &b = img.bytes;
    AcdLayout &at = img.at;
    const std::size_t g = d.groups.size();

    b.u32(0xA0C0D001);
    b.u32(0x00000007);
    b.u32(d.version);
    b.fill(20);  // offsets, set at the end

    at.configuration = b.size();
    std::uint32_t kind_mask = 0;
    // Kinds are merged with OR, so repeats add nothing: 1, 256 and 256 give 257.
    for (const AcdGroupDesc &grp : d.groups) kind_mask |= grp.kind;
    b.u32(0xC0F16000);
    b.u32(kind_mask);
    b.u16(static_cast<std::uint16_t>(g));
    b.u16(d.row_length_a);
    b.u16(d.row_length_b);
    b.fill(18, 0x44);

    at.detection = b.size();
    // The detection tables may hold more groups than the description lists; the sound model tables
    // below still use g.
    const std::size_t det_count = g + d.extra_groups_in_det;
    b.u32(0xDE7EC700);
    b.u16(static_cast<std::uint16_t>(det_count));
    b.u16(d.det_entry_count);
    b.u32(d.det_value_count);
    b.u16(0x0A0A);
    b.u16(0x0B0B);
    std::size_t start = b.size();
    for (std::size_t i = 0; i < det_count; ++i) b.u16(static_cast<std::uint16_t>(0x40 + i));
    b.pad_to(8, start);
    at.det_limit = b.size();
    // Groups past the described ones get a limit of 1, which also keeps the index inside d.groups.
    for (std::size_t i = 0; i < det_count; ++i) b.u16(i < g ? d.groups[i].det_limit : 1);
    b.pad_to(8, at.det_limit);
    at.det_entries = b.size();
    b.fill(16u * d.det_entry_count, 0x66);
    at.det_values = b.size();
    for (std::uint32_t i = 0; i < d.det_value_count; ++i) b.u16(static_cast<std::uint16_t>(0x500 + i));
    at.det_next = b.size();

    // The change section has the head of the keyword model's physical-state
    // sections, with no rule tying item_total to the per-state counts.
    at.change = b.size();
    const std::vector<std::uint32_t> states(d.change_state_count, 0);
    const std::uint16_t extra[3] = {0x0E00, 0x0E01, 0x0E02};
    physical_state_head(b, 0xC4A46E00, states, d.change_vector_length, extra);
    // The zero states made the head write a total of 0; this replaces it with the requested one.
    // The field follows the 4-byte tag and the 2-byte state count, hence 6.
    b.put_u16(at.change + 6, d.change_item_total);
    at.item_words = b.size();
    item_tables(b, d.change_item_total, d.change_vector_length, 8);
    at.change_next = b.size();

    at.sound_model = b.size();
    b.u32(0xFBA4CCD0);
    b.u16(d.area_size);
    b.u16(0x5151);
    b.fill(16 * g, 0x10);
    at.group_pair_a = b.size();
    b.fill(8 * g, 0x0A);
    at.group_pair_b = b.size();
    b.fill(8 * g, 0x0B);
    at.group_kind = b.size();
    for (const AcdGroupDesc &grp : d.groups) b.u32(grp.kind);
    at.group_word_a = b.size();
    b.fill(4 * g, 0x1A);
    at.group_word_b = b.size();
    b.fill(4 * g, 0x1B);
    at.group_param_a = b.size();  // then group_param_b to _e, g entries each
    // Only the first of the five tables has its offset recorded; table p starts 2 * g * p bytes
    // further on. Values stay distinct up to 16 groups: table 2, entry 1 holds 0x721.
    for (int p = 0; p < 5; ++p)
        for (std::size_t i = 0; i < g; ++i) b.u16(static_cast<std::uint16_t>(0x700 + 16 * p + i));
    at.area = b.size();
    b.fill(d.area_size, 0x3C);
    at.row_table_a = b.size();
    for (std::size_t i = 0; i < g * d.row_length_a; ++i) b.u16(static_cast<std::uint16_t>(i));
    at.row_table_b = b.size();
    // Numbering continues from the first row table: with 3 groups and a row_length_a of 4 this one
    // begins with 12.
    for (std::size_t i = g * d.row_length_a; i < g * (d.row_length_a + d.row_length_b); ++i)
        b.u16(static_cast<std::uint16_t>(i));
    at.index_count_1 = b.size();
    for (const AcdGroupDesc &grp : d.groups) b.u16(static_cast<std::uint16_t>(grp.index_list_1.size()));
    at.index_list_1 = b.size();
    // The lists are joined without separators, so the next table's position depends on their
    // total: the example's 2 + 1 + 1 values put index_count_2 8 bytes further on.
    for (const AcdGroupDesc &grp : d.groups)
        for (std::uint16_t v : grp.index_list_1) b.u16(v);
    at.index_count_2 = b.size();
    for (const AcdGroupDesc &grp : d.groups) b.u16(static_cast<std::uint16_t>(grp.index_list_2.size()));
    at.index_list_2 = b.size();
    for (const AcdGroupDesc &grp : d.groups)
        for (std::uint16_t v : grp.index_list_2) b.u16(v);
    at.change_count = b.size();
    for (const AcdGroupDesc &grp : d.groups) b.u16(static_cast<std::uint16_t>(grp.change_list.size()));
    at.change_list = b.size();
    for (const AcdGroupDesc &grp : d.groups)
        for (std::uint16_t v : grp.change_list) b.u16(v);
    at.last_read_end = b.size();
    at.group_param_f = b.size();
    for (std::size_t i = 0; i < g; ++i) b.u16(static_cast<std::uint16_t>(0x800 + i));
    at.next = b.size();
    b.u32(0xF00DF00D);

    at.metainfo = b.size();
    b.u32(0xFCACCCDF);
    // The length is a 16-bit byte count and the text has no terminator, so d.meta must stay below
    // 65536 bytes.
    b.u16(static_cast<std::uint16_t>(d.meta.size()));
    for (char c : d.meta) b.u8(static_cast<std::uint8_t>(c));

    // These five words fill the 20 bytes reserved after the version word, and can be written only
    // now that all sections have their place.
    b.put_u32(12, static_cast<std::uint32_t>(at.configuration));
    b.put_u32(16, static_cast<std::uint32_t>(at.detection));
    b.put_u32(20, static_cast<std::uint32_t>(at.change));
    b.put_u32(24, static_cast<std::uint32_t>(at.sound_model));
    b.put_u32(28, static_cast<std::uint32_t>(at.metainfo));  // word_7: where the metainfo lies
    return img;
}

}  // namespace tamo::images
