// SPDX-License-Identifier: Apache-2.0
// Acoustic-context model, format version 2: the header, the configuration
// block, the two physical-state sections (located, never checked), the
// sound-model section and the metainfo section. Written once over the
// reader's policy, as the keyword model is (see reader.hpp).
#include <cstdint>
#include <limits>

#include "model/decode.hpp"
#include "model/model.hpp"
#include "model/reader.hpp"
#include "tamo/model.h"

namespace tamo::model {
namespace {

// Decodes a binary model image into an acd_model: scalar fields are stored by value, larger arrays
// as locations. decoder reads the header, then the configuration, the two physical-state sections
// and the sound model, each found through a header offset. The sound model is checked against
// values the earlier sections left in the same acd_model, so the order matters, also when the
// single-section functions are called one by one. The metainfo section is not part of that run and
// has its own entry points. The same templates serve calls with an image size and calls without
// one.
constexpr std::uint32_t kSoundModelTag = 0xFBA4CCD0;
constexpr std::uint32_t kMetainfoTag = 0xFCACCCDF;

// Reads eight 32-bit words. All of them are stored before the version is judged, so after
// kAcdUnsupportedVersion the caller can still look at h.version.
template <class P>
std::uint32_t header(Cursor<P> image, acd_model *m) {
    if (!image.has(0, 32)) return kMalformed;
    acd_model_header &h = m->header;
    h.word_0 = image.u32(0);
    h.word_1 = image.u32(4);
    h.version = image.u32(8);
    h.configuration_offset = image.u32(12);
    h.detection_physical_state_offset = image.u32(16);
    h.change_physical_state_offset = image.u32(20);
    h.sound_model_offset = image.u32(24);
    h.word_7 = image.u32(28);
    return h.version == 2 ? kOk : kAcdUnsupportedVersion;
}

template <class P>
std::uint32_t configuration(Cursor<P> s, acd_model *m) {
    if (!s.has(0, 32)) return kMalformed;
    acd_model_configuration &c = m->configuration;
    c.config_word = s.u32(0);
    c.kind_mask = s.u32(4);
    c.group_count = s.u16(8);
    c.row_length_a = s.u16(10);
    c.row_length_b = s.u16(12);
    // Copied by value. The test above covers 32 bytes, so c.rest must not outgrow the 18 bytes
    // from offset 14 for it to cover this copy.
    s.bytes_to(c.rest, 14, sizeof c.rest);
    return kOk;
}

// Reads the 16 fixed bytes and derives where the arrays start from the counts in them. No array
// element is read here; sound_model tests the det_limit entries it uses.
template <class P>
std::uint32_t detection_physical_state(Cursor<P> s, acd_model *m) {
    acd_model_detection_physical_state &d = m->detection_physical_state;
    if (!s.has(0, 16)) return kMalformed;
    d.tag = s.u32(0);
    d.det_count = s.u16(4);
    d.det_entry_count = s.u16(6);
    d.det_value_count = s.u32(8);
    d.det_param_a = s.u16(12);
    d.det_param_b = s.u16(14);
    // The two 16-bit arrays are each padded to 8 bytes. With det_count 5, 10 bytes become 16, so
    // det_limit starts at 32 and the entries at 48; three 16-byte entries then put the values at
    // 96.
    const std::uint64_t padded = round_up(2ull * d.det_count, 8);
    const std::uint64_t entries = 16 + 2 * padded, values = entries + 16ull * d.det_entry_count;
    d.det_table = s.template ptr<std::uint16_t>(16);
    d.det_limit = s.template ptr<std::uint16_t>(16 + padded);
    d.det_entries = s.at(entries);
    d.det_values = s.template ptr<std::uint16_t>(values);
    d.next = s.at(values + 2ull * d.det_value_count);
    return kOk;
}

template <class P>
std::uint32_t change_physical_state(Cursor<P> s, acd_model *m) {
    acd_model_change_physical_state &c = m->change_physical_state;
    if (!s.has(0, 16)) return kMalformed;
    c.tag = s.u32(0);
    c.state_count = s.u16(4);
    c.item_total = s.u16(6);
    c.vector_length = s.u16(8);
    c.extra_0 = s.u16(10);
    c.extra_1 = s.u16(12);
    c.extra_2 = s.u16(14);
    // Both 32-bit arrays are padded to 8 bytes. With state_count 3 and item_total 5, 12 bytes
    // become 16 and 20 become 24, so words is 32 and vectors is 56.
    const std::uint64_t words = 16 + round_up(4ull * c.state_count, 8);
    const std::uint64_t vectors = words + round_up(4ull * c.item_total, 8);
    c.items_per_state = s.template ptr<std::uint32_t>(16);
    c.item_words = s.template ptr<std::uint32_t>(words);
    c.item_vectors = s.template ptr<std::int16_t>(vectors);
    // Each vector takes a multiple of four elements: a vector_length of 6 occupies 8, or 16 bytes.
    // Five of them after offset 56 put next at 136.
    c.next = s.at(vectors + 2ull * c.item_total * round_up(c.vector_length, 4));
    return kOk;
}

// Checks G non-zero counts at counts and returns their 32-bit sum in total.
template <class P>
bool nonzero_counts(Cursor<P> s, std::uint64_t counts, std::uint64_t g, std::uint64_t &total) {
    // One test covers all the reads in the loop. With g = 0 the function succeeds with a total of
    // 0.
    if (!s.has(counts, 2 * g)) return false;
    total = 0;
    for (std::uint64_t i = 0; i < g; ++i) {
        const std::uint16_t count = s.u16(counts + 2 * i);
        if (count == 0) return false;
        // g comes from a 16-bit field and a count is at most 65535, so the sum stays below 2^32.
        total += count;
    }
    return true;
}

// Each group i owns the next counts[i] entries of list; every one must be
// below det_limit[i].
template <class P>
bool index_list_within_limits(Cursor<P> s, std::uint64_t counts, std::uint64_t list, std::uint64_t total,
                              std::uint64_t g, Cursor<P> limits) {
    // total must be the sum of these same counts; then this one test covers every list entry read
    // below.
    if (!s.has(list, 2 * total)) return false;
    std::uint64_t pos = list;
    for (std::uint64_t i = 0; i < g; ++i) {
        const std::uint16_t count = s.u16(counts + 2 * i);
        if (!limits.has(2 * i, 2)) return false;
        const std::uint16_t limit = limits.u16(2 * i);
        // pos is not reset between groups: with counts 2 and 3, group 0 owns entries 0 and 1,
        // group 1 entries 2 to 4.
        for (std::uint16_t j = 0; j < count; ++j, pos += 2)
            if (s.u16(pos) >= limit) return false;
    }
    return true;
}

// image locates det_limit, which the detection decoder stored.
template <class P>
std::uint32_t sound_model(Cursor<P> s, Cursor<P> image, acd_model *m) {
    acd_model_sound_model &sm = m->sound_model;
    const acd_model_configuration &conf = m->configuration;
    const std::uint64_t g = conf.group_count, ra = conf.row_length_a, rb = conf.row_length_b;
    if (ra == 0 || rb == 0) return kMalformed;

    if (!s.has(0, 4)) return kMalformed;
    sm.tag = s.u32(0);
    if (sm.tag != kSoundModelTag) return kMalformed;

    if (!s.has(4, 4)) return kMalformed;
    sm.area_size = s.u16(4);
    sm.aux_value = s.u16(6);
    // Ahead of the kinds lie 16 + 8 + 8 bytes per group after the 8-byte head, so two groups put
    // them at 72.
    const std::uint64_t kind = 8 + 32 * g;
    sm.group_block = s.at(8);
    sm.group_pair_a = s.at(8 + 16 * g);
    sm.group_pair_b = s.at(8 + 24 * g);
    sm.group_kind = s.template ptr<std::uint32_t>(kind);
    if (!s.has(kind, 4 * g)) return kMalformed;
    std::uint32_t kinds = 0;
    for (std::uint64_t i = 0; i < g; ++i) {
        const std::uint32_t k = s.u32(kind + 4 * i);
        // The three permitted kinds are distinct single bits, so their OR records which of them
        // occur: kinds 1, 16 and 1 give 17.
        if (k != 1 && k != 16 && k != 256) return kMalformed;
        kinds |= k;
    }
    // The match must be exact: a mask bit that no group uses is refused just like a kind absent
    // from the mask. Without groups the mask must be 0.
    if (kinds != conf.kind_mask) return kMalformed;

    // area_size counts bytes, the row lengths 16-bit elements. With g = 2, area_size 12, ra = 3
    // and rb = 4, area is 116, row_a 128, row_b 140 and count_1 156.
    const std::uint64_t area = 8 + 54 * g, row_a = area + sm.area_size, row_b = row_a + 2 * g * ra;
    const std::uint64_t count_1 = row_b + 2 * g * rb;
    sm.group_word_a = s.template ptr<std::uint32_t>(8 + 36 * g);
    sm.group_word_b = s.template ptr<std::uint32_t>(8 + 40 * g);
    sm.group_param_a = s.template ptr<std::uint16_t>(8 + 44 * g);
    sm.group_param_b = s.template ptr<std::uint16_t>(8 + 46 * g);
    sm.group_param_c = s.template ptr<std::uint16_t>(8 + 48 * g);
    sm.group_param_d = s.template ptr<std::uint16_t>(8 + 50 * g);
    sm.group_param_e = s.template ptr<std::uint16_t>(8 + 52 * g);
    sm.area = s.at(area);
    sm.row_table_a = s.template ptr<std::uint16_t>(row_a);
    sm.row_table_b = s.template ptr<std::uint16_t>(row_b);
    sm.index_count_1 = s.template ptr<std::uint16_t>(count_1);
    std::uint64_t i1 = 0;
    if (!nonzero_counts(s, count_1, g, i1)) return kMalformed;

    Cursor<P> limits = image;
    // det_limit lies in another section, so its cursor is derived from the image. Without groups
    // no limit is read, and the pointer is left alone.
    if (g != 0 && !image.rebase(m->detection_physical_state.det_limit, limits)) return kMalformed;
    const std::uint64_t list_1 = count_1 + 2 * g;
    sm.index_list_1 = s.template ptr<std::uint16_t>(list_1);
    if (!index_list_within_limits(s, count_1, list_1, i1, g, limits)) return kMalformed;

    // The second pair starts where the first list ends, so it can be located only once i1 is
    // known. Its entries are held to the same limits.
    const std::uint64_t count_2 = list_1 + 2 * i1;
    sm.index_count_2 = s.template ptr<std::uint16_t>(count_2);
    std::uint64_t i2 = 0;
    if (!nonzero_counts(s, count_2, g, i2)) return kMalformed;
    const std::uint64_t list_2 = count_2 + 2 * g;
    sm.index_list_2 = s.template ptr<std::uint16_t>(list_2);
    if (!index_list_within_limits(s, count_2, list_2, i2, g, limits)) return kMalformed;

    const std::uint64_t changes = list_2 + 2 * i2, change_list = changes + 2 * g;
    sm.change_count = s.template ptr<std::uint16_t>(changes);
    if (!s.has(changes, 2 * g)) return kMalformed;
    std::uint64_t i3 = 0;
    // Summed here rather than by nonzero_counts because a group may have no changes.
    for (std::uint64_t i = 0; i < g; ++i) i3 += s.u16(changes + 2 * i);
    sm.change_list = s.template ptr<std::uint16_t>(change_list);
    if (!s.has(change_list, 2 * i3)) return kMalformed;
    // Needs state_count from change_physical_state on the same model. When that is 0, only an
    // empty change list passes.
    for (std::uint64_t i = 0; i < i3; ++i)
        if (s.u16(change_list + 2 * i) >= m->change_physical_state.state_count) return kMalformed;

    const std::uint64_t param_f = change_list + 2 * i3;
    sm.group_param_f = s.template ptr<std::uint16_t>(param_f);
    sm.next = s.at(param_f + 2 * g);
    return kOk;
}

template <class P>
std::uint32_t metainfo(Cursor<P> s, acd_model *m) {
    if (!s.has(0, 4)) return kMalformed;
    m->metainfo.tag = s.u32(0);
    if (m->metainfo.tag != kMetainfoTag) return kMalformed;
    // The length is read only after the tag has matched; the data follows directly at byte 6.
    if (!s.has(4, 2)) return kMalformed;
    m->metainfo.meta_length = s.u16(4);
    m->metainfo.meta_data = s.at(6);
    return kOk;
}

// stage is set before each section is tried, so on failure it tells which one was refused; after
// success it remains at sound_model.
template <class P>
std::uint32_t decoder(Cursor<P> image, acd_model *m, AcdStage &stage) {
    stage = AcdStage::header;
    // The if treats any non-zero code as failure, so kOk has to stay 0 for the chain to go on.
    if (const std::uint32_t rc = header(image, m)) return rc;
    const acd_model_header &h = m->header;

    stage = AcdStage::configuration;
    // The zero-length test checks the offset itself before sub makes a cursor there; the section's
    // own decoder then tests the bytes it reads.
    if (!image.has(h.configuration_offset, 0)) return kMalformed;
    if (const std::uint32_t rc = configuration(image.sub(h.configuration_offset), m)) return rc;

    stage = AcdStage::detection_physical_state;
    if (!image.has(h.detection_physical_state_offset, 0)) return kMalformed;
    if (const std::uint32_t rc = detection_physical_state(image.sub(h.detection_physical_state_offset), m))
        return rc;

    // The physical-state decoders always succeed on a trusted image; a
    // checked one may run out of bytes.
    stage = AcdStage::change_physical_state;
    if (!image.has(h.change_physical_state_offset, 0)) return kMalformed;
    if (const std::uint32_t rc = change_physical_state(image.sub(h.change_physical_state_offset), m))
        return rc;

    stage = AcdStage::sound_model;
    if (!image.has(h.sound_model_offset, 0)) return kMalformed;
    // The whole image goes along with the section because det_limit points outside the sound
    // model.
    return sound_model(image.sub(h.sound_model_offset), image, m);
}

// These callers give no size, so the largest size_t takes its place. The tag, kind, count and
// index comparisons in the templates are still made.
Cursor<Trusted> trusted(const void *p) { return Cursor<Trusted>(p, std::numeric_limits<std::size_t>::max()); }

}  // namespace

std::uint32_t decode_acd_checked(const void *image, std::size_t image_size, acd_model *model, AcdStage &stage,
                                 Shortfall *shortfall) noexcept {
    return decoder(Cursor<Checked>(image, image_size, shortfall), model, stage);
}

// The caller supplies the offset, counted from the start of the image; the section is decoded
// without reading other fields of model.
std::uint32_t decode_acd_metainfo_checked(const void *image, std::size_t image_size, std::uint64_t offset,
                                          acd_model *model, Shortfall *shortfall) noexcept {
    const Cursor<Checked> c(image, image_size, shortfall);
    if (!c.has(offset, 0)) return kMalformed;
    return metainfo(c.sub(offset), model);
}

}  // namespace tamo::model

namespace tamo::model {

uint32_t acd_model_decoder(const void *image, acd_model *model) {
    // The stage is dropped here: the caller gets only the code, not the section that failed.
    AcdStage stage;
    return decoder(trusted(image), model, stage);
}

uint32_t acd_model_decoder_checked(const void *image, size_t image_size, acd_model *model) {
    AcdStage stage;
    return decode_acd_checked(image, image_size, model, stage);
}

uint32_t acd_model_header_decoder(const void *image, acd_model *model) {
    return header(trusted(image), model);
}

// Takes the address of the section itself, not of the image; this holds for the section functions
// below too.
uint32_t acd_model_configuration_decoder(const void *section, acd_model *model) {
    return configuration(trusted(section), model);
}

uint32_t acd_model_detection_physical_state_decoder(const void *section, acd_model *model) {
    return detection_physical_state(trusted(section), model);
}

uint32_t acd_model_change_physical_state_decoder(const void *section, acd_model *model) {
    return change_physical_state(trusted(section), model);
}

// Call it after the configuration, detection and change decoders have filled the same model: it
// reads the group count, row lengths, kind mask, det_limit and state_count from there. With no
// image at hand, the section also serves as the base for finding det_limit.
uint32_t acd_model_sound_model_decoder(const void *section, acd_model *model) {
    return sound_model(trusted(section), trusted(section), model);
}

uint32_t acd_model_metainfo_decoder(const void *section, acd_model *model) {
    return metainfo(trusted(section), model);
}

}  // namespace tamo::model
