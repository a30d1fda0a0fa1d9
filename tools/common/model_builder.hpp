// SPDX-License-Identifier: Apache-2.0
// Composes valid model images from a description, and records where every
// field landed so that tests can break one check at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamo::images {

// Little-endian byte buffer with appends and in-place pokes.
class Bytes {
public:
    std::vector<std::uint8_t> data;

    std::size_t size() const { return data.size(); }
    void u8(std::uint8_t v) { data.push_back(v); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    void fill(std::size_t count, std::uint8_t v = 0) { data.insert(data.end(), count, v); }
    void pad_to(std::size_t multiple, std::size_t start, std::uint8_t v = 0);  // size - start to a multiple

    void put_u8(std::size_t off, std::uint8_t v) { data.at(off) = v; }
    void put_u16(std::size_t off, std::uint16_t v);
    void put_u32(std::size_t off, std::uint32_t v);
    std::uint16_t get_u16(std::size_t off) const;
    std::uint32_t get_u32(std::size_t off) const;
};

// ---------------------------------------------------------------- keyword model

struct PoolAEntry {
    std::int16_t link = 0;
    std::uint16_t extra = 0;
    std::uint16_t value = 0;
    std::uint16_t state = 0;
};

struct KeywordDesc {
    std::string name;  // written with a terminating zero byte
    std::uint16_t lower = 1, upper = 2;
    std::vector<PoolAEntry> pool_a;
    std::vector<std::int16_t> pool_b;
    std::vector<std::uint16_t> pool_c;
    std::vector<std::uint16_t> pool_d = {0};  // count_d may not be 0
    std::vector<std::uint16_t> pool_e;        // first u16 of each 16-byte entry
    std::uint16_t state_ref = 0;              // state_ref[i]; only [0] is checked
    std::uint16_t entry_word = 5;             // keyword_entry u16, above entry_byte3
    std::uint8_t entry_byte3 = 4;
};

struct KeywordModelDesc {
    std::uint32_t header_word = 0x10001;
    std::uint32_t trailing_word = 0xDEADBEEF;
    std::uint32_t section_gap = 0;  // bytes between consecutive sections
    std::int32_t params[4] = {1, 2, 3, 4};
    std::int16_t param_4 = 5;
    std::uint16_t range_low = 1, range_high = 3;
    std::int8_t name_check = 1;
    std::vector<std::uint32_t> keyword_states = {1, 2, 0};
    std::uint16_t keyword_vector_length = 13;
    std::vector<std::uint32_t> user_states = {2, 0, 3};
    std::uint16_t user_vector_length = 5;
    std::vector<KeywordDesc> keywords;
    std::uint16_t user_count = 2;
    std::uint16_t user_area_size = 3;
    std::int16_t names_padding = 0;             // bytes after the last name
    std::vector<std::uint16_t> user_flags;      // N x U; empty: a fixed pattern
    std::vector<std::uint16_t> extended_flags;  // (U + 1) x N; empty: a fixed pattern
};

// Absolute image offsets of what tests poke at.
struct KeywordLayout {
    std::size_t body = 12, configuration, keyword_states, user_states, keyword_model, user_model;
    std::size_t lower_bound, upper_bound, name_length, names, param_a, keyword_table, param_b;
    std::size_t count_a, count_b, count_c, count_d, count_e, pool_a, pool_b, pool_c, pool_d, pool_e;
    std::size_t param_c, state_ref_count, state_ref, keyword_entry, param_d, next;
    std::size_t user_param, user_area, user_flags, flag_values_a, extended_flags, extended_values,
        flag_values_b, user_next;
    std::size_t last_read_end;  // one past the last byte a successful decode reads
};

struct KeywordImage {
    Bytes bytes;
    KeywordLayout at;
};

// Two keywords ("hello" and its "#ESB#" variant), three users' worth of
// flags, odd counts everywhere so that padding and unaligned tables occur.
KeywordModelDesc example_keyword_model();
KeywordImage build_keyword_image(const KeywordModelDesc &desc);

// ---------------------------------------------------------------- acoustic-context model

struct AcdGroupDesc {
    std::uint32_t kind = 1;  // 1, 16 or 256
    std::uint16_t det_limit = 8;
    std::vector<std::uint16_t> index_list_1 = {0};
    std::vector<std::uint16_t> index_list_2 = {1};
    std::vector<std::uint16_t> change_list;
};

struct AcdModelDesc {
    std::uint32_t version = 2;
    std::uint16_t row_length_a = 3, row_length_b = 2;
    std::uint16_t det_entry_count = 1;
    std::uint32_t det_value_count = 3;
    std::uint16_t change_state_count = 3, change_item_total = 5, change_vector_length = 5;
    std::uint16_t area_size = 5;
    std::uint16_t extra_groups_in_det = 1;  // det_count = groups + this
    std::vector<AcdGroupDesc> groups;
    std::string meta = "example acoustic context";
};

struct AcdLayout {
    std::size_t configuration, detection, change, sound_model, metainfo;
    std::size_t det_limit, det_entries, det_values, det_next;
    std::size_t item_words, change_next;
    std::size_t group_pair_a, group_pair_b, group_kind, group_word_a, group_word_b, group_param_a, area;
    std::size_t row_table_a, row_table_b, index_count_1, index_list_1, index_count_2, index_list_2;
    std::size_t change_count, change_list, group_param_f, next;
    std::size_t last_read_end;  // one past the last byte acd_model_decoder reads
};

struct AcdImage {
    Bytes bytes;
    AcdLayout at;
};

AcdModelDesc example_acd_model();
AcdImage build_acd_image(const AcdModelDesc &desc);

}  // namespace tamo::images
