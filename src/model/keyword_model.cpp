// SPDX-License-Identifier: Apache-2.0
// Keyword sound model, format version 5: global header, version dispatch,
// the version-5 frame, its five section decoders and the closing check of
// the keyword names. Each decoder is a template over the reader's policy;
// the plain exported functions instantiate it Trusted, the _checked entry
// point Checked (see reader.hpp).
#include <cstdint>
#include <limits>

#include "model/decode.hpp"
#include "model/model.hpp"
#include "model/reader.hpp"
#include "tamo/model.h"

namespace tamo::model {
namespace {

// Turns a model image into a tamo_model by copying small fields and storing pointers into the
// image for the tables, so the image must outlive the model. Control runs from decoder through
// global_header to decoder_v5, which reads the section offsets, decodes the five sections in a
// fixed order and ends with name_check_v5. The sections share state through tamo_model_v5: counts
// stored by the configuration and keyword physical-state decoders size the tables of the later
// ones. Each step returns kOk or an error code, and the first error ends the decode.
constexpr std::uint32_t kKeywordStateTag = 0x64159386;
constexpr std::uint32_t kUserStateTag = 0x64159387;
constexpr std::uint32_t kKeywordModelTag = 0x64159388;
constexpr std::uint32_t kUserModelTag = 0x64159389;

// Fields are stored before they are tested, so a rejected image still leaves its values in the
// model. The version is stored but not judged here; decoder does that.
template <class P>
std::uint32_t global_header(Cursor<P> image, tamo_model *m) {
    if (!image.has(0, 12)) return kMalformed;
    m->global_header.magic = image.u32(0);
    m->global_header.model_size = image.u32(4);
    m->global_header.version = image.u32(8);
    if (m->global_header.magic != TAMO_MODEL_MAGIC) return kMalformed;
    if (m->global_header.model_size > TAMO_MODEL_MAX_SIZE) return kMalformed;
    return kOk;
}

template <class P>
std::uint32_t header_v5(Cursor<P> body, tamo_model_v5 *v) {
    if (!body.has(0, 28)) return kMalformed;
    tamo_model_header_v5 &h = v->header;
    h.header_word = body.u32(0);
    h.configuration_offset = body.u32(4);
    h.keyword_physical_state_offset = body.u32(8);
    h.user_physical_state_offset = body.u32(12);
    h.keyword_model_offset = body.u32(16);
    h.user_model_offset = body.u32(20);
    h.trailing_word = body.u32(24);
    if (h.header_word >= 0x20000) return kMalformed;
    // The low 16 bits must be zero or end in the hex digit 1. For example 0x10000 and 0x10011
    // pass, while 0x10002 fails.
    if ((h.header_word & 0xFFFF) != 0 && (h.header_word & 0xF) != 1) return kMalformed;
    // Offsets must not decrease, though equal neighbours pass. Whether an offset lies inside the
    // body is tested in decoder_v5, just before its section is decoded.
    if (h.configuration_offset > h.keyword_physical_state_offset ||
        h.keyword_physical_state_offset > h.user_physical_state_offset ||
        h.user_physical_state_offset > h.keyword_model_offset || h.keyword_model_offset > h.user_model_offset)
        return kMalformed;
    return kOk;
}

// Must run before the keyword-model and user-model decoders, which take keyword_count,
// keyword_table_length, user_count and user_flag_count from here.
template <class P>
std::uint32_t configuration_v5(Cursor<P> s, tamo_model_v5 *v) {
    if (!s.has(0, 40)) return kMalformed;
    tamo_model_configuration_v5 &c = v->configuration;
    // Read as signed, but the later decoders cast it to uint16_t, so a stored -1 stands for 65535
    // keywords there.
    c.keyword_count = s.s16(0);
    c.user_count = s.u16(2);
    c.keyword_table_length = s.s16(4);
    c.fixed_value = s.s16(6);
    c.param_0 = s.s32(8);
    c.param_1 = s.s32(12);
    c.param_2 = s.s32(16);
    c.param_3 = s.s32(20);
    c.param_4 = s.s16(24);
    c.range_low = s.u16(26);
    c.range_high = s.u16(28);
    s.bytes_to(c.reserved_0, 30, sizeof c.reserved_0);
    c.user_flag_count = s.u16(36);
    c.name_check = s.s8(38);
    c.reserved_1 = s.u8(39);
    if (c.keyword_count == 0) return kMalformed;
    if (c.keyword_table_length != 100) return kMalformed;
    if (c.fixed_value != 100) return kMalformed;
    if (c.param_1 < 0 || c.param_0 < 0 || c.param_3 < 0 || c.param_2 < 0) return kMalformed;
    if (c.param_4 < 0) return kMalformed;
    // Together with the next test this gives 0 <= range_low <= range_high <= 3.
    if (c.range_low > c.range_high) return kMalformed;
    if (c.range_high > 3) return kMalformed;
    return kOk;
}

// The 16-byte head and per-state table shared by both physical-state
// sections: tag, counts, and the wrapping 32-bit sum of items_per_state.
template <class P, class Record>
std::uint32_t physical_state_head(Cursor<P> s, std::uint32_t tag, Record &r) {
    // The range is requested piece by piece so that a wrong tag is reported as a content failure
    // even when the rest of the section is cut short.
    if (!s.has(0, 4)) return kMalformed;
    r.tag = s.u32(0);
    if (r.tag != tag) return kMalformed;
    if (!s.has(4, 4)) return kMalformed;
    r.state_count = s.u16(4);
    r.item_total = s.u16(6);
    if (r.state_count > r.item_total) return kMalformed;
    if (!s.has(8, 2)) return kMalformed;
    r.vector_length = s.u16(8);
    // The table starts at 16 although the last head field ends at 10; the bytes between are not
    // read. The pointer is formed before the range test, and the entries are read after it.
    r.items_per_state = s.template ptr<std::uint32_t>(16);
    if (!s.has(16, 4ull * r.state_count)) return kMalformed;
    std::uint32_t sum = 0;
    // Three states holding 2, 1 and 4 items need an item_total of 7.
    for (std::uint64_t i = 0; i < r.state_count; ++i) sum += s.u32(16 + 4 * i);
    if (sum != r.item_total) return kMalformed;
    return kOk;
}

template <class P>
std::uint32_t keyword_physical_state_v5(Cursor<P> s, tamo_model_v5 *v) {
    tamo_model_keyword_physical_state_v5 &r = v->keyword_physical_state;
    if (const std::uint32_t rc = physical_state_head(s, kKeywordStateTag, r)) return rc;
    // The per-state table is padded to a multiple of 8 bytes: 3 states take 12 bytes, padded to
    // 16, so item_data is at 32. The address is only computed here; nothing is read through it.
    r.item_data = s.at(16 + round_up(4ull * r.state_count, 8));
    return kOk;
}

template <class P>
std::uint32_t user_physical_state_v5(Cursor<P> s, tamo_model_v5 *v) {
    tamo_model_user_physical_state_v5 &r = v->user_physical_state;
    if (const std::uint32_t rc = physical_state_head(s, kUserStateTag, r)) return rc;
    // Offsets are computed in 64 bits, so the 16-bit counts cannot overflow them. With 3 states, 5
    // items and vector_length 6, words is 16 + 16 = 32, vectors is 32 + 32 = 64, and next is 64 +
    // 2 * 5 * 8 = 144, as each vector is padded to a multiple of 4 elements.
    const std::uint64_t words = 16 + round_up(4ull * r.state_count, 8);
    const std::uint64_t vectors = words + round_up(4ull * r.item_total, 16);
    r.item_words = s.template ptr<std::uint32_t>(words);
    r.item_vectors = s.template ptr<std::int16_t>(vectors);
    r.next = s.at(vectors + 2ull * r.item_total * round_up(r.vector_length, 4));
    return kOk;
}

// Sum of count entries of a u16 table, modulo 65536.
template <class P>
std::uint16_t sum16(Cursor<P> s, std::uint64_t off, std::uint64_t count) {
    std::uint16_t sum = 0;
    for (std::uint64_t i = 0; i < count; ++i) sum = static_cast<std::uint16_t>(sum + s.u16(off + 2 * i));
    return sum;
}

// Walks tables packed back to back, where the contents of one set the position of the next, so the
// order of reads is fixed. Needs keyword_count, keyword_table_length and the keyword state_count
// already stored in v.
template <class P>
std::uint32_t keyword_model_v5(Cursor<P> s, tamo_model_v5 *v) {
    tamo_model_keyword_model_v5 &k = v->keyword_model;
    const std::uint64_t n = static_cast<std::uint16_t>(v->configuration.keyword_count);
    const std::uint64_t w = static_cast<std::uint16_t>(v->configuration.keyword_table_length);
    const std::uint16_t state_count = v->keyword_physical_state.state_count;

    if (!s.has(0, 4)) return kMalformed;
    k.tag = s.u32(0);
    if (k.tag != kKeywordModelTag) return kMalformed;

    if (!s.has(4, 2)) return kMalformed;
    k.names_size = s.s16(4);
    // The signed 64-bit comparison also turns away a negative names_size, which keeps the unsigned
    // cast below from producing a huge length.
    if (static_cast<std::int64_t>(n) > k.names_size) return kMalformed;
    const std::uint64_t l = static_cast<std::uint64_t>(k.names_size);

    if (!s.has(6, 10)) return kMalformed;
    k.aux_value = s.u16(6);
    k.aux_block = s.u64(8);
    const std::uint64_t lower = 16, upper = 16 + 2 * n;
    k.lower_bound = s.template ptr<std::uint16_t>(lower);
    k.upper_bound = s.template ptr<std::uint16_t>(upper);
    // One test covers both bound tables, since upper follows lower directly.
    if (!s.has(lower, 4 * n)) return kMalformed;
    for (std::uint64_t i = 0; i < n; ++i)
        if (s.u16(lower + 2 * i) > s.u16(upper + 2 * i)) return kMalformed;

    // Six tables of n 16-bit entries, param_b and count_a to count_e, sit right before pool_a, so
    // they are addressed backwards from g. With n = 2, w = 100 and l = 10, g is 466, keyword_table
    // starts at 42, param_b at 442 and count_a at 446.
    const std::uint64_t g = 16 + 20 * n + l + 2 * n * w;  // pool_a
    const std::uint64_t count_a = g - 10 * n, count_b = g - 8 * n, count_c = g - 6 * n, count_d = g - 4 * n,
                        count_e = g - 2 * n;
    k.name_length = s.template ptr<std::uint16_t>(16 + 4 * n);
    k.names = s.at(16 + 6 * n);
    k.param_a = s.template ptr<std::uint16_t>(16 + 6 * n + l);
    k.keyword_table = s.template ptr<std::uint16_t>(16 + 8 * n + l);
    k.param_b = s.template ptr<std::uint16_t>(g - 12 * n);
    k.count_a = s.template ptr<std::uint16_t>(count_a);
    k.count_b = s.template ptr<std::uint16_t>(count_b);
    k.count_c = s.template ptr<std::uint16_t>(count_c);
    k.count_d = s.template ptr<std::uint16_t>(count_d);
    k.count_e = s.template ptr<std::uint16_t>(count_e);
    if (!s.has(count_d, 2 * n)) return kMalformed;
    for (std::uint64_t i = 0; i < n; ++i)
        if (s.u16(count_d + 2 * i) == 0) return kMalformed;

    if (!s.has(count_a, 10 * n)) return kMalformed;
    // These sums are the entry counts of pool_a to pool_e. They wrap at 16 bits: counts of 40000
    // and 30000 give 4464, and the offsets below follow that value.
    const std::uint64_t a = sum16(s, count_a, n), b = sum16(s, count_b, n), c = sum16(s, count_c, n),
                        d = sum16(s, count_d, n), e = sum16(s, count_e, n);
    k.pool_a = s.template ptr<tamo_model_pool_a_entry>(g);
    if (!s.has(g, 8 * a)) return kMalformed;
    // An entry is 8 bytes: a signed link at 0, a value below 16384 at 4 and a state number at 6,
    // which may equal state_count.
    for (std::uint64_t i = 0; i < a; ++i) {
        if (s.u16(g + 8 * i + 6) > state_count) return kMalformed;
        if (s.u16(g + 8 * i + 4) >= 16384) return kMalformed;
    }

    const std::uint64_t pool_b = g + 8 * a;
    k.pool_b = s.template ptr<std::int16_t>(pool_b);
    for (std::uint64_t i = 0; i < a; ++i) {
        // A negative link is a negated index into pool_b: -3 selects element 3, 6 bytes in, and
        // that element must not be 1. Holding it in 32 bits lets -32768 be negated.
        const std::int32_t link = s.s16(g + 8 * i);
        if (link >= 0) continue;
        const std::uint64_t target = pool_b + 2 * static_cast<std::uint64_t>(-link);
        if (!s.has(target, 2)) return kMalformed;
        if (s.s16(target) == 1) return kMalformed;
    }

    const std::uint64_t pool_c = pool_b + 2 * b, pool_d = pool_c + 2 * c;
    k.pool_c = s.template ptr<std::uint16_t>(pool_c);
    k.pool_d = s.template ptr<std::uint16_t>(pool_d);
    if (!s.has(pool_d, 2 * d)) return kMalformed;
    for (std::uint64_t i = 0; i < d; ++i)
        if (s.u16(pool_d + 2 * i) > a) return kMalformed;

    const std::uint64_t h = pool_d + 2 * d;  // pool_e
    k.pool_e = s.at(h);
    // Entries are 16 bytes apart but only the first two bytes of each are read, so the last one
    // needs just those: e = 3 asks for 34 bytes, not 48. The test for zero keeps e - 1 from
    // wrapping.
    if (e != 0 && !s.has(h, 16 * (e - 1) + 2)) return kMalformed;
    for (std::uint64_t i = 0; i < e; ++i)
        if (s.u16(h + 16 * i) > a) return kMalformed;

    // The closing tables follow pool_e and scale with n. For n = 2, param_c is at tail,
    // state_ref_count at +4, state_ref at +8, keyword_entry at +12, param_d at +28 and next at
    // +32.
    const std::uint64_t tail = h + 16 * e;
    const std::uint64_t ref_count = tail + 2 * n, state_ref = tail + 4 * n, entry = tail + 6 * n;
    k.param_c = s.template ptr<std::uint16_t>(tail);
    k.state_ref_count = s.template ptr<std::int16_t>(ref_count);
    if (!s.has(ref_count, 2 * n)) return kMalformed;
    for (std::uint64_t i = 0; i < n; ++i)
        if (s.s16(ref_count + 2 * i) != 1) return kMalformed;

    k.state_ref = s.template ptr<std::uint16_t>(state_ref);
    if (!s.has(state_ref, 2)) return kMalformed;
    if (s.u16(state_ref) > state_count) return kMalformed;

    k.keyword_entry = s.at(entry);
    // The last 8-byte entry needs only its first 4 bytes, so n = 2 asks for 12. A zero n is
    // possible when this decoder is called without the configuration check.
    if (n != 0 && !s.has(entry, 8 * (n - 1) + 4)) return kMalformed;
    // The comparison is strict, so a leading 16-bit value of 0 fails whatever the byte at 3 holds.
    for (std::uint64_t i = 0; i < n; ++i)
        if (s.u16(entry + 8 * i) <= s.u8(entry + 8 * i + 3)) return kMalformed;

    k.param_d = s.template ptr<std::uint16_t>(tail + 14 * n);
    k.next = s.at(tail + 16 * n);
    return kOk;
}

// Each value table holds one 16-bit entry per set flag, so a flag table must be summed before what
// follows it can be located. Needs the configuration decoded into v first.
template <class P>
std::uint32_t user_model_v5(Cursor<P> s, tamo_model_v5 *v) {
    tamo_model_user_model_v5 &u = v->user_model;
    const std::uint64_t n = static_cast<std::uint16_t>(v->configuration.keyword_count);
    const std::uint64_t users = v->configuration.user_count;

    if (!s.has(0, 4)) return kMalformed;
    u.tag = s.u32(0);
    if (u.tag != kUserModelTag) return kMalformed;

    if (!s.has(4, 2)) return kMalformed;
    u.user_area_size = s.u16(4);
    if (users > u.user_area_size) return kMalformed;

    // With 3 keywords, 2 users and a 10-byte area, flags is 6 + 4 + 10 = 20 and holds 6 entries,
    // so flag_values_a starts at 32. If 4 flags are set, extended_flags starts at 40.
    const std::uint64_t flags = 6 + 2 * users + u.user_area_size;
    u.user_param = s.template ptr<std::uint16_t>(6);
    u.user_area = s.at(6 + 2 * users);
    u.user_flags = s.template ptr<std::uint16_t>(flags);
    if (!s.has(flags, 2 * n * users)) return kMalformed;
    std::uint16_t f = 0;
    for (std::uint64_t i = 0; i < n * users; ++i) {
        const std::uint16_t flag = s.u16(flags + 2 * i);
        if (flag > 1) return kMalformed;
        f = static_cast<std::uint16_t>(f + flag);
    }
    // The configuration states the number of set flags separately, and the two must agree modulo
    // 65536.
    if (f != v->configuration.user_flag_count) return kMalformed;

    const std::uint64_t values_a = flags + 2 * n * users, extended = values_a + 2ull * f;
    u.flag_values_a = s.template ptr<std::uint16_t>(values_a);
    u.extended_flags = s.template ptr<std::uint16_t>(extended);
    // One more row than there are users, each row n flags long. Continuing the example, 9 flags
    // put extended_values at 58; with 5 of them set, flag_values_b is at 68 and next at 76.
    const std::uint64_t extended_count = (users + 1) * n;
    if (!s.has(extended, 2 * extended_count)) return kMalformed;
    std::uint16_t x = 0;
    for (std::uint64_t i = 0; i < extended_count; ++i) {
        const std::uint16_t flag = s.u16(extended + 2 * i);
        if (flag > 1) return kMalformed;
        x = static_cast<std::uint16_t>(x + flag);
    }

    const std::uint64_t ext_values = extended + 2 * extended_count, values_b = ext_values + 2ull * x;
    u.extended_values = s.template ptr<std::uint16_t>(ext_values);
    u.flag_values_b = s.template ptr<std::uint16_t>(values_b);
    u.next = s.at(values_b + 2ull * f);
    return kOk;
}

// With name_check on and two or more keywords, every name after the first
// must be name 0's text (name_length[0] - 1 bytes), "#ESB#", two free bytes
// and a zero byte. A name_length[0] of 0 makes the text empty and puts the
// marker one byte before the name (n = -1). body locates the tables the
// keyword-model decoder stored.
template <class P>
std::uint32_t name_check_v5(Cursor<P> body, const tamo_model_v5 *v) {
    const std::uint64_t n_keywords = static_cast<std::uint16_t>(v->configuration.keyword_count);
    if (v->configuration.name_check == 0 || n_keywords < 2) return kOk;
    std::uint64_t lengths = 0, names = 0;
    // The decoded model holds pointers, so they are turned back into offsets for bounded reads.
    // body must therefore be the one the keyword model was decoded from.
    if (!body.offset_of(v->keyword_model.name_length, lengths) ||
        !body.offset_of(v->keyword_model.names, names))
        return kMalformed;
    // The last keyword's length is left out because no name follows it.
    if (!body.has(lengths, 2 * (n_keywords - 1))) return kMalformed;
    const std::uint16_t first_length = body.u16(lengths);
    // Signed, since a first length of 0 gives -1. With a first length of 5, the text is 4 bytes
    // and name 1 starts at names + 5; its marker fills bytes 4 to 8, bytes 9 and 10 are free and
    // byte 11 must be zero.
    const std::int64_t n = static_cast<std::int64_t>(first_length) - 1;
    static constexpr std::uint8_t marker[5] = {'#', 'E', 'S', 'B', '#'};

    std::uint64_t name = names + first_length;
    for (std::uint64_t i = 1; i < n_keywords; ++i) {
        if (n > 0) {
            if (!body.has(names, static_cast<std::uint64_t>(n)) ||
                !body.has(name, static_cast<std::uint64_t>(n)))
                return kMalformed;
            for (std::int64_t j = 0; j < n; ++j)
                if (body.u8(name + j) != body.u8(names + j)) return kMalformed;
        }
        // names lies at least 16 bytes into the body, so name + n >= 0.
        const std::uint64_t mark = static_cast<std::uint64_t>(static_cast<std::int64_t>(name) + n);
        if (!body.has(mark, 5)) return kMalformed;
        for (std::uint64_t j = 0; j < 5; ++j)
            if (body.u8(mark + j) != marker[j]) return kMalformed;
        if (!body.has(mark + 7, 1)) return kMalformed;
        if (body.u8(mark + 7) != 0) return kMalformed;
        // Steps by this name's own length. The condition keeps the read inside the length range
        // tested above.
        if (i + 1 < n_keywords) name += body.u16(lengths + 2 * i);
    }
    return kOk;
}

template <class P>
std::uint32_t decoder_v5(Cursor<P> body, tamo_model_v5 *v, KeywordStage &stage) {
    stage = KeywordStage::header;
    if (const std::uint32_t rc = header_v5(body, v)) return rc;

    using SectionDecoder = std::uint32_t (*)(Cursor<P>, tamo_model_v5 *);
    struct Section {
        KeywordStage stage;
        std::uint32_t offset;
        SectionDecoder decode;
    };
    const tamo_model_header_v5 &h = v->header;
    // Built after header_v5 has filled the offsets. The order matters: keyword_model_v5 reads
    // results of the first two entries, and user_model_v5 those of the first.
    const Section sections[] = {
        {KeywordStage::configuration, h.configuration_offset, configuration_v5<P>},
        {KeywordStage::keyword_physical_state, h.keyword_physical_state_offset, keyword_physical_state_v5<P>},
        {KeywordStage::user_physical_state, h.user_physical_state_offset, user_physical_state_v5<P>},
        {KeywordStage::keyword_model, h.keyword_model_offset, keyword_model_v5<P>},
        {KeywordStage::user_model, h.user_model_offset, user_model_v5<P>},
    };
    for (const Section &section : sections) {
        stage = section.stage;
        // A zero-length request tests the offset itself before a cursor is made from it.
        if (!body.has(section.offset, 0)) return kMalformed;
        if (const std::uint32_t rc = section.decode(body.sub(section.offset), v)) return rc;
    }
    stage = KeywordStage::name_check;
    return name_check_v5(body, v);
}

template <class P>
std::uint32_t decoder(Cursor<P> image, tamo_model *m, KeywordStage &stage) {
    stage = KeywordStage::global_header;
    if (const std::uint32_t rc = global_header(image, m)) return rc;
    stage = KeywordStage::version;
    // Gives a version mismatch its own code, distinct from a malformed image, and stops before any
    // version-5 field is written.
    if (m->global_header.version != 5) return kUnsupportedVersion;
    // Section offsets count from the end of the global header. Its struct size is thus part of the
    // format, and a new member would shift the body.
    return decoder_v5(image.sub(sizeof m->global_header), &m->version5, stage);
}

// A bare pointer brings no length, so the largest size_t stands in for it.
Cursor<Trusted> trusted(const void *p) { return Cursor<Trusted>(p, std::numeric_limits<std::size_t>::max()); }

}  // namespace

// The cursor's type selects the Checked instantiation of the whole decoder chain.
std::uint32_t decode_keyword_checked(const void *image, std::size_t image_size, tamo_model *model,
                                     KeywordStage &stage, Shortfall *shortfall) noexcept {
    return decoder(Cursor<Checked>(image, image_size, shortfall), model, stage);
}

}  // namespace tamo::model

namespace tamo::model {

// The stage is required by decoder and dropped here; callers get the result code alone.
uint32_t tamo_model_decoder(const void *image, tamo_model *model) {
    KeywordStage stage;
    return decoder(trusted(image), model, stage);
}

uint32_t tamo_model_decoder_checked(const void *image, size_t image_size, tamo_model *model) {
    KeywordStage stage;
    return decode_keyword_checked(image, image_size, model, stage);
}

uint32_t tamo_model_global_header_decoder(const void *image, tamo_model *model) {
    return global_header(trusted(image), model);
}

// body points just past the global header, not at the start of the image, and the version is not
// tested on this path.
uint32_t tamo_model_decoder_v5(const void *body, tamo_model_v5 *version5) {
    KeywordStage stage;
    return decoder_v5(trusted(body), version5, stage);
}

uint32_t tamo_model_header_decoder_v5(const void *body, tamo_model_v5 *version5) {
    return header_v5(trusted(body), version5);
}

uint32_t tamo_model_configuration_decoder_v5(const void *section, tamo_model_v5 *version5) {
    return configuration_v5(trusted(section), version5);
}

uint32_t tamo_model_keyword_physical_state_decoder_v5(const void *section, tamo_model_v5 *version5) {
    return keyword_physical_state_v5(trusted(section), version5);
}

uint32_t tamo_model_user_physical_state_decoder_v5(const void *section, tamo_model_v5 *version5) {
    return user_physical_state_v5(trusted(section), version5);
}

// When sections are decoded one at a time, version5 must already hold the configuration and the
// keyword physical state.
uint32_t tamo_model_keyword_model_decoder_v5(const void *section, tamo_model_v5 *version5) {
    return keyword_model_v5(trusted(section), version5);
}

// Depends on the configuration in version5, but not on the keyword model or either physical state.
uint32_t tamo_model_user_model_decoder_v5(const void *section, tamo_model_v5 *version5) {
    return user_model_v5(trusted(section), version5);
}

}  // namespace tamo::model
