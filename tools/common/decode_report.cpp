// SPDX-License-Identifier: Apache-2.0
#include "decode_report.hpp"

#include <cstdio>
#include <limits>
#include <sstream>

#include "model/decode.hpp"
#include "model/reader.hpp"
#include "names.hpp"
#include "tamo/model.h"

namespace tamo::tool {
namespace {

using json = nlohmann::ordered_json;
using tamo::tool::escape_for_message;
using tamo::tool::set_json_name;
using Reader = model::Cursor<model::Checked>;

// Reads what the decoders do not vouch for (names, per-keyword counts)
// with bounds checks of its own: a decoded record only proves that the
// bytes the decoders read lie inside the image.
class ImageView {
public:
    // The image must be the same buffer the decoder was given, because the pointers stored in a
    // decoded record are turned into offsets against it.
    explicit ImageView(const std::vector<std::uint8_t> &image) : reader_(image.data(), image.size()) {}

    // Offset of a pointer the decoder stored; null when outside the image.
    json offset(const void *p) const {
        std::uint64_t off = 0;
        return reader_.offset_of(p, off) ? json(off) : json(nullptr);
    }
    // Entry INDEX of a table of 16-bit values. The table pointer is first turned into an image
    // offset, then the entry's own two bytes are checked: index 3 needs bytes 6 and 7 of the
    // table. Either failure gives nullopt, so one bad entry does not stop the report.
    std::optional<std::uint16_t> u16(const void *table, std::uint64_t index) const {
        std::uint64_t off = 0;
        if (!reader_.offset_of(table, off) || !reader_.has(off + 2 * index, 2)) return std::nullopt;
        return reader_.u16(off + 2 * index);
    }
    // As u16, with entries of four bytes. The caller picks the width that matches the table, since
    // nothing in the pointer tells it.
    std::optional<std::uint32_t> u32(const void *table, std::uint64_t index) const {
        std::uint64_t off = 0;
        if (!reader_.offset_of(table, off) || !reader_.has(off + 4 * index, 4)) return std::nullopt;
        return reader_.u32(off + 4 * index);
    }
    // The bytes [start, start + len) of a table, when they lie inside the image.
    std::optional<std::string> bytes(const void *table, std::uint64_t start, std::uint64_t len) const {
        // START is relative to the table and LEN is checked from there, so a string is returned
        // whole or not at all, never shortened to what fits.
        std::uint64_t off = 0;
        if (!reader_.offset_of(table, off) || !reader_.has(off + start, len)) return std::nullopt;
        return std::string(reinterpret_cast<const char *>(reader_.at(off + start)), len);
    }

private:
    Reader reader_;
};

// Turns a failed read into a JSON null, which scalar() later prints as "(outside the image)".
template <class T>
json or_null(std::optional<T> v) {
    return v ? json(*v) : json(nullptr);
}

// A name or text from the image, by the JSON rule for names: the printable
// form under KEY and the exact bytes under KEY_hex (null when outside the
// image). One trailing zero, the C terminator, is dropped.
void set_text(json &obj, const std::string &key, const std::optional<std::string> &bytes) {
    // Both keys are written even without bytes, so the object has the same keys either way.
    // shown() finds a twin that is not a string and falls back to the null text.
    if (!bytes) {
        obj[key] = nullptr;
        obj[key + "_hex"] = nullptr;
        return;
    }
    std::string s = *bytes;
    if (!s.empty() && s.back() == '\0') s.pop_back();
    set_json_name(obj, key, s);
}

// The returned words end up in Inspection::failed_stage and so in the messages of failure_message.
// The switch has no default, which lets a compiler warn when an enumerator is added without a
// name; "?" covers values outside the enumeration.
const char *stage_name(model::KeywordStage s) {
    switch (s) {
        case model::KeywordStage::global_header:
            return "global header";
        case model::KeywordStage::version:
            return "version";
        case model::KeywordStage::header:
            return "version-5 header";
        case model::KeywordStage::configuration:
            return "configuration";
        case model::KeywordStage::keyword_physical_state:
            return "keyword physical state";
        case model::KeywordStage::user_physical_state:
            return "user physical state";
        case model::KeywordStage::keyword_model:
            return "keyword model";
        case model::KeywordStage::user_model:
            return "user model";
        case model::KeywordStage::name_check:
            return "keyword names";
    }
    return "?";
}

// Offset in the file of the section a stage decodes; the record's header
// is complete once a section stage is entered.
std::optional<std::uint64_t> keyword_section_offset(model::KeywordStage s, const tamo_model &m) {
    // The offsets in the header count from byte 12, the end of the global header, so a
    // configuration_offset of 28 means file byte 40. The sum is made in 64 bits because an offset
    // near 4 GiB would wrap in 32.
    const tamo_model_header_v5 &h = m.version5.header;
    switch (s) {
        case model::KeywordStage::global_header:
            return 0;
        case model::KeywordStage::header:
            return 12;
        case model::KeywordStage::configuration:
            return 12 + std::uint64_t{h.configuration_offset};
        case model::KeywordStage::keyword_physical_state:
            return 12 + std::uint64_t{h.keyword_physical_state_offset};
        case model::KeywordStage::user_physical_state:
            return 12 + std::uint64_t{h.user_physical_state_offset};
        case model::KeywordStage::keyword_model:
            return 12 + std::uint64_t{h.keyword_model_offset};
        case model::KeywordStage::user_model:
            return 12 + std::uint64_t{h.user_model_offset};
        // These stages have no section start of their own. With nullopt, failure_message leaves
        // out the "at byte" part for the section.
        case model::KeywordStage::version:
        case model::KeywordStage::name_check:
            break;
    }
    return std::nullopt;
}

// Expects a record the decoder accepted, for this same image. Scalar fields are copied from the
// record and tables are given as file offsets; only the names and the per-keyword values are read
// from the image again, through ImageView, so those can be null one by one.
json keyword_description(const std::vector<std::uint8_t> &image, const tamo_model &m) {
    const ImageView view(image);
    const tamo_model_v5 &v = m.version5;
    const tamo_model_header_v5 &h = v.header;
    const tamo_model_configuration_v5 &c = v.configuration;
    const tamo_model_keyword_physical_state_v5 &ks = v.keyword_physical_state;
    const tamo_model_user_physical_state_v5 &us = v.user_physical_state;
    const tamo_model_keyword_model_v5 &k = v.keyword_model;
    const tamo_model_user_model_v5 &u = v.user_model;

    // The type is an ordered JSON object, so the order of the assignments below is the order in
    // the JSON and in the text of to_text.
    json d;
    d["kind"] = "keyword model";
    d["size"] = image.size();
    d["global_header"] = {{"magic", m.global_header.magic},
                          {"model_size", m.global_header.model_size},
                          {"version", m.global_header.version}};
    d["header"] = {{"header_word", h.header_word},
                   {"configuration_offset", h.configuration_offset},
                   {"keyword_physical_state_offset", h.keyword_physical_state_offset},
                   {"user_physical_state_offset", h.user_physical_state_offset},
                   {"keyword_model_offset", h.keyword_model_offset},
                   {"user_model_offset", h.user_model_offset},
                   {"trailing_word", h.trailing_word}};
    d["configuration"] = {{"offset", 12 + std::uint64_t{h.configuration_offset}},
                          {"keyword_count", c.keyword_count},
                          {"user_count", c.user_count},
                          {"keyword_table_length", c.keyword_table_length},
                          {"fixed_value", c.fixed_value},
                          {"param_0", c.param_0},
                          {"param_1", c.param_1},
                          {"param_2", c.param_2},
                          {"param_3", c.param_3},
                          {"param_4", c.param_4},
                          {"range_low", c.range_low},
                          {"range_high", c.range_high},
                          {"user_flag_count", c.user_flag_count},
                          {"name_check", c.name_check}};
    d["keyword_physical_state"] = {
        {"offset", 12 + std::uint64_t{h.keyword_physical_state_offset}},
        {"tag", ks.tag},
        {"state_count", ks.state_count},
        {"item_total", ks.item_total},
        {"vector_length", ks.vector_length},
        {"tables",
         {{"items_per_state", view.offset(ks.items_per_state)}, {"item_data", view.offset(ks.item_data)}}}};
    d["user_physical_state"] = {{"offset", 12 + std::uint64_t{h.user_physical_state_offset}},
                                {"tag", us.tag},
                                {"state_count", us.state_count},
                                {"item_total", us.item_total},
                                {"vector_length", us.vector_length},
                                {"tables",
                                 {{"items_per_state", view.offset(us.items_per_state)},
                                  {"item_words", view.offset(us.item_words)},
                                  {"item_vectors", view.offset(us.item_vectors)},
                                  {"next", view.offset(us.next)}}}};

    // The count is taken as 16 unsigned bits whatever the sign of the field. The index has the
    // same width and still ends at the largest count, since 65535 itself is never a valid i.
    const std::uint16_t n = static_cast<std::uint16_t>(c.keyword_count);
    std::uint32_t sums[5] = {};
    // The order A to E must agree here, in pool_names and in sum_names: index p alone ties a count
    // table to its labels.
    const std::uint16_t *counts[5] = {k.count_a, k.count_b, k.count_c, k.count_d, k.count_e};
    json keywords = json::array();
    // Names lie back to back with no offset table, so each start is the sum of the lengths before
    // it: lengths 6 and 4 put the second name at 6 and a third at 10.
    std::uint64_t name_start = 0;
    for (std::uint16_t i = 0; i < n; ++i) {
        json kw;
        const auto length = view.u16(k.name_length, i);
        const auto name = length ? view.bytes(k.names, name_start, *length) : std::nullopt;
        // Lying inside the image is not enough: the name must also end within names_size. With
        // names_size 8 and lengths 6 and 4, the second name would end at 10 and is shown as null,
        // even if the image has bytes there.
        set_text(
            kw, "name",
            name && name_start + *length <= static_cast<std::uint64_t>(k.names_size) ? name : std::nullopt);
        kw["lower_bound"] = or_null(view.u16(k.lower_bound, i));
        kw["upper_bound"] = or_null(view.u16(k.upper_bound, i));
        static constexpr const char *pool_names[5] = {"pool_a", "pool_b", "pool_c", "pool_d", "pool_e"};
        // In a keyword's row, pool_a to pool_e are the counts taken from count_a to count_e. The
        // same keys under "tables" are the offsets of the pools.
        for (int p = 0; p < 5; ++p) {
            const auto count = view.u16(counts[p], i);
            kw[pool_names[p]] = or_null(count);
            // A 32-bit sum cannot overflow: at most 65535 keywords of at most 65535 each come to
            // 4294836225. Unreadable counts add nothing.
            if (count) sums[p] += *count;
        }
        keywords.push_back(kw);
        // Must run for every keyword, also one whose name was refused, or all later names would be
        // read from the wrong start.
        name_start += length.value_or(0);
    }
    json pools;
    static constexpr const char *sum_names[5] = {"A", "B", "C", "D", "E"};
    // The pool size is given modulo 65536: counts of 65000 and 1000 sum to 66000 and are shown as
    // 464.
    for (int p = 0; p < 5; ++p) pools[sum_names[p]] = sums[p] & 0xFFFF;
    d["keyword_model"] = {{"offset", 12 + std::uint64_t{h.keyword_model_offset}},
                          {"tag", k.tag},
                          {"names_size", k.names_size},
                          {"aux_value", k.aux_value},
                          {"aux_block", k.aux_block},
                          {"pool_sizes", pools},
                          {"tables",
                           {{"lower_bound", view.offset(k.lower_bound)},
                            {"upper_bound", view.offset(k.upper_bound)},
                            {"name_length", view.offset(k.name_length)},
                            {"names", view.offset(k.names)},
                            {"param_a", view.offset(k.param_a)},
                            {"keyword_table", view.offset(k.keyword_table)},
                            {"param_b", view.offset(k.param_b)},
                            {"count_a", view.offset(k.count_a)},
                            {"count_b", view.offset(k.count_b)},
                            {"count_c", view.offset(k.count_c)},
                            {"count_d", view.offset(k.count_d)},
                            {"count_e", view.offset(k.count_e)},
                            {"pool_a", view.offset(k.pool_a)},
                            {"pool_b", view.offset(k.pool_b)},
                            {"pool_c", view.offset(k.pool_c)},
                            {"pool_d", view.offset(k.pool_d)},
                            {"pool_e", view.offset(k.pool_e)},
                            {"param_c", view.offset(k.param_c)},
                            {"state_ref_count", view.offset(k.state_ref_count)},
                            {"state_ref", view.offset(k.state_ref)},
                            {"keyword_entry", view.offset(k.keyword_entry)},
                            {"param_d", view.offset(k.param_d)},
                            {"next", view.offset(k.next)}}}};
    d["user_model"] = {{"offset", 12 + std::uint64_t{h.user_model_offset}},
                       {"tag", u.tag},
                       {"user_area_size", u.user_area_size},
                       {"tables",
                        {{"user_param", view.offset(u.user_param)},
                         {"user_area", view.offset(u.user_area)},
                         {"user_flags", view.offset(u.user_flags)},
                         {"flag_values_a", view.offset(u.flag_values_a)},
                         {"extended_flags", view.offset(u.extended_flags)},
                         {"extended_values", view.offset(u.extended_values)},
                         {"flag_values_b", view.offset(u.flag_values_b)},
                         {"next", view.offset(u.next)}}}};
    d["keywords"] = keywords;
    return d;
}

// Overload for the acoustic-context stages, chosen by the enumeration's type; it feeds the same
// failed_stage field as the keyword one.
const char *stage_name(model::AcdStage s) {
    switch (s) {
        case model::AcdStage::header:
            return "header";
        case model::AcdStage::configuration:
            return "configuration";
        case model::AcdStage::detection_physical_state:
            return "detection physical state";
        case model::AcdStage::change_physical_state:
            return "change physical state";
        case model::AcdStage::sound_model:
            return "sound model";
        case model::AcdStage::metainfo:
            return "metainfo";
    }
    return "?";
}

// Unlike the keyword model's, these header offsets count from the start of the file and are
// returned without adding 12. The metainfo offset is the one the caller gave to
// inspect_acoustic_context, as the header fields carry none.
std::optional<std::uint64_t> acd_section_offset(model::AcdStage s, const acd_model &m,
                                                std::optional<std::uint64_t> metainfo_offset) {
    const acd_model_header &h = m.header;
    switch (s) {
        case model::AcdStage::header:
            return 0;
        case model::AcdStage::configuration:
            return h.configuration_offset;
        case model::AcdStage::detection_physical_state:
            return h.detection_physical_state_offset;
        case model::AcdStage::change_physical_state:
            return h.change_physical_state_offset;
        case model::AcdStage::sound_model:
            return h.sound_model_offset;
        case model::AcdStage::metainfo:
            return metainfo_offset;
    }
    return std::nullopt;
}

// Works as keyword_description does: scalars come from the decoded record, tables become offsets
// in the file, and the per-group values are read again with bounds checks. The metainfo is left to
// metainfo_description, since it is decoded only on request.
json acd_description(const std::vector<std::uint8_t> &image, const acd_model &m) {
    const ImageView view(image);
    const acd_model_header &h = m.header;
    const acd_model_configuration &c = m.configuration;
    const acd_model_detection_physical_state &d = m.detection_physical_state;
    const acd_model_change_physical_state &ch = m.change_physical_state;
    const acd_model_sound_model &s = m.sound_model;

    json out;
    out["kind"] = "acoustic-context model";
    out["size"] = image.size();
    out["header"] = {{"word_0", h.word_0},
                     {"word_1", h.word_1},
                     {"version", h.version},
                     {"configuration_offset", h.configuration_offset},
                     {"detection_physical_state_offset", h.detection_physical_state_offset},
                     {"change_physical_state_offset", h.change_physical_state_offset},
                     {"sound_model_offset", h.sound_model_offset},
                     {"word_7", h.word_7}};
    out["configuration"] = {{"offset", h.configuration_offset}, {"config_word", c.config_word},
                            {"kind_mask", c.kind_mask},         {"group_count", c.group_count},
                            {"row_length_a", c.row_length_a},   {"row_length_b", c.row_length_b}};
    out["detection_physical_state"] = {{"offset", h.detection_physical_state_offset},
                                       {"tag", d.tag},
                                       {"det_count", d.det_count},
                                       {"det_entry_count", d.det_entry_count},
                                       {"det_value_count", d.det_value_count},
                                       {"det_param_a", d.det_param_a},
                                       {"det_param_b", d.det_param_b},
                                       {"tables",
                                        {{"det_table", view.offset(d.det_table)},
                                         {"det_limit", view.offset(d.det_limit)},
                                         {"det_entries", view.offset(d.det_entries)},
                                         {"det_values", view.offset(d.det_values)},
                                         {"next", view.offset(d.next)}}}};
    out["change_physical_state"] = {{"offset", h.change_physical_state_offset},
                                    {"tag", ch.tag},
                                    {"state_count", ch.state_count},
                                    {"item_total", ch.item_total},
                                    {"vector_length", ch.vector_length},
                                    {"extra_0", ch.extra_0},
                                    {"extra_1", ch.extra_1},
                                    {"extra_2", ch.extra_2},
                                    {"tables",
                                     {{"items_per_state", view.offset(ch.items_per_state)},
                                      {"item_words", view.offset(ch.item_words)},
                                      {"item_vectors", view.offset(ch.item_vectors)},
                                      {"next", view.offset(ch.next)}}}};
    out["sound_model"] = {
        {"offset", h.sound_model_offset},
        {"tag", s.tag},
        {"area_size", s.area_size},
        {"aux_value", s.aux_value},
        {"tables",
         {{"group_block", view.offset(s.group_block)},     {"group_pair_a", view.offset(s.group_pair_a)},
          {"group_pair_b", view.offset(s.group_pair_b)},   {"group_kind", view.offset(s.group_kind)},
          {"group_word_a", view.offset(s.group_word_a)},   {"group_word_b", view.offset(s.group_word_b)},
          {"group_param_a", view.offset(s.group_param_a)}, {"group_param_b", view.offset(s.group_param_b)},
          {"group_param_c", view.offset(s.group_param_c)}, {"group_param_d", view.offset(s.group_param_d)},
          {"group_param_e", view.offset(s.group_param_e)}, {"area", view.offset(s.area)},
          {"row_table_a", view.offset(s.row_table_a)},     {"row_table_b", view.offset(s.row_table_b)},
          {"index_count_1", view.offset(s.index_count_1)}, {"index_list_1", view.offset(s.index_list_1)},
          {"index_count_2", view.offset(s.index_count_2)}, {"index_list_2", view.offset(s.index_list_2)},
          {"change_count", view.offset(s.change_count)},   {"change_list", view.offset(s.change_list)},
          {"group_param_f", view.offset(s.group_param_f)}, {"next", view.offset(s.next)}}}};
    json groups = json::array();
    // One row gathers entry i of five parallel tables. group_kind has 32-bit entries and the
    // others 16-bit ones, and det_limit comes from the detection state rather than the sound
    // model. An entry outside the image gives null in its own column only.
    for (std::uint16_t i = 0; i < c.group_count; ++i) {
        groups.push_back({{"kind", or_null(view.u32(s.group_kind, i))},
                          {"det_limit", or_null(view.u16(d.det_limit, i))},
                          {"index_count_1", or_null(view.u16(s.index_count_1, i))},
                          {"index_count_2", or_null(view.u16(s.index_count_2, i))},
                          {"change_count", or_null(view.u16(s.change_count, i))}});
    }
    out["groups"] = groups;
    return out;
}

// Call it only after the metainfo decoder has filled m.metainfo; acd_description neither needs nor
// shows that part.
json metainfo_description(const std::vector<std::uint8_t> &image, std::uint64_t offset, const acd_model &m) {
    const ImageView view(image);
    // The length comes from the image, so the text is bounds-checked as a whole; if it does not
    // fit, text and text_hex are both null while the other fields are still reported.
    const auto text = view.bytes(m.metainfo.meta_data, 0, m.metainfo.meta_length);
    json out = {{"offset", offset},
                {"tag", m.metainfo.tag},
                {"meta_length", m.metainfo.meta_length},
                {"meta_data", view.offset(m.metainfo.meta_data)}};
    set_text(out, "text", text);
    return out;
}

// The choice goes by key name alone, at any depth of the description. A new field called word_8
// would turn hexadecimal by its prefix, while config_word has to be listed because it does not
// start with "word_".
bool shown_in_hex(const std::string &key) {
    return key == "magic" || key == "tag" || key == "header_word" || key == "trailing_word" ||
           key == "aux_block" || key == "aux_value" || key.rfind("word_", 0) == 0 || key == "config_word" ||
           key == "kind_mask";
}

std::string scalar(const std::string &key, const json &v) {
    // Hexadecimal is a matter of the text form only; the JSON keeps plain numbers. A tag of 43
    // prints as 0x2b. A signed value under the same key would fall through to dump() and print in
    // decimal.
    if (v.is_number_unsigned() && shown_in_hex(key)) {
        std::ostringstream s;
        s << "0x" << std::hex << v.get<std::uint64_t>();
        return s.str();
    }
    if (v.is_string()) return "\"" + escape_for_message(v.get<std::string>()) + "\"";
    if (v.is_null()) return "(outside the image)";
    return v.dump();
}

// In text, a name is shown once: its exact bytes, escaped; its _hex twin is not shown.
bool is_hex_twin(const json &obj, const std::string &key) {
    // The stem must exist in the same object: name_hex beside name is hidden, but a key ending in
    // _hex that stands alone is printed. The length test keeps a key that is just "_hex" from
    // counting as the twin of an empty key.
    return key.size() > 4 && key.ends_with("_hex") && obj.contains(key.substr(0, key.size() - 4));
}

// Values without a twin go to scalar(). For a name, the string under its own key is only the
// printable form, so the bytes are rebuilt from the twin and escaped from there.
std::string shown(const json &obj, const std::string &key, const json &v) {
    const auto twin = obj.find(key + "_hex");
    if (!v.is_string() || twin == obj.end() || !twin->is_string()) return scalar(key, v);
    const std::string hex = twin->get<std::string>();
    std::string bytes;
    // Two digits make one byte: "4142" becomes "AB". The twin must hold hexadecimal digits, as
    // stoi throws on anything else; a single digit left at the end would be ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return "\"" + escape_for_message(bytes) + "\"";
}

// Objects nest with two more spaces per level, arrays print one line per item, and everything else
// is one "key: value" line. Keys come out in the order in which the description was built.
void render(std::ostringstream &out, const json &obj, int depth) {
    const std::string indent(2 * static_cast<std::size_t>(depth), ' ');
    for (const auto &[key, value] : obj.items()) {
        if (value.is_object()) {
            out << indent << key << ":\n";
            render(out, value, depth + 1);
        } else if (value.is_array()) {
            out << indent << key << ":\n";
            std::size_t i = 0;
            for (const json &item : value) {
                out << indent << "  [" << i++ << "]";
                if (item.is_object()) {
                    const char *sep = " ";
                    // An item's fields share one line, as in [0] kind 1, det_limit 5. They are not
                    // rendered recursively: an object nested in an item would appear as raw JSON
                    // through dump().
                    for (const auto &[k2, v2] : item.items()) {
                        if (is_hex_twin(item, k2)) continue;
                        out << sep << k2 << " " << shown(item, k2, v2);
                        sep = ", ";
                    }
                } else {
                    // Plain items are formatted under the array's own key, so shown_in_hex applies
                    // to them as it would to a single value.
                    out << " " << scalar(key, item);
                }
                out << "\n";
            }
        } else if (!is_hex_twin(obj, key)) {
            out << indent << key << ": " << shown(obj, key, value) << "\n";
        }
    }
}

}  // namespace

// A file shorter than four bytes is simply not a keyword model; the length is tested before the
// word is read.
bool has_keyword_magic(const std::vector<std::uint8_t> &image) {
    const Reader r(image.data(), image.size());
    return r.has(0, 4) && r.u32(0) == TAMO_MODEL_MAGIC;
}

Kind detect_kind(const std::vector<std::uint8_t> &image) {
    const Reader r(image.data(), image.size());
    // The magic word decides first, so a keyword model whose word at byte 8 happens to be 2 is not
    // taken for an acoustic-context model.
    if (has_keyword_magic(image)) return Kind::keyword;
    if (r.has(8, 4) && r.u32(8) == 2) return Kind::acoustic_context;
    // Anything unknown is also called a keyword model, so this result does not prove that the
    // magic word is there; has_keyword_magic() tells the two cases apart.
    return Kind::keyword;
}

// Meant for images that fail both tests of detect_kind; it does not repeat them, it only words
// their failure. FORCE_KIND is the caller's phrase that completes the sentence on other versions,
// and it is used only when the file is long enough to have a version word.
std::string unrecognised_kind(const std::vector<std::uint8_t> &image, const char *force_kind) {
    const Reader r(image.data(), image.size());
    std::ostringstream s;
    // std::hex stays in force on a stream, so std::dec is needed before the version and the byte
    // count that follow.
    s << "no keyword-model magic word (0x" << std::hex << TAMO_MODEL_MAGIC << std::dec << ") at byte 0, and ";
    if (r.has(8, 4))
        s << "the version word at byte 8 is " << r.u32(8)
          << ", not 2 (the acoustic-context version); if it is an acoustic-context model of another version, "
          << force_kind;
    else
        s << "the file has only " << image.size() << " bytes, too few for the version word at byte 8";
    return s.str();
}

// For failed inspections only: a result of 0 is not tested for. The most specific cause is worded
// first: an unsupported version, then a file too short, then the detail of a refused field, and
// last just the section's name. ACOUSTIC_CONTEXT must match the inspector that made R, because
// each kind has its own code for an unsupported version.
std::string failure_message(const Inspection &r, bool acoustic_context, std::uint64_t file_size) {
    const bool unsupported =
        r.result == (acoustic_context ? TAMO_MODEL_ACD_UNSUPPORTED_VERSION : TAMO_MODEL_UNSUPPORTED_VERSION);
    const char *kind = acoustic_context ? "acoustic-context model" : "keyword model";
    std::ostringstream s;
    if (unsupported) {
        s << "unsupported " << kind << " version (result " << r.result
          << ", failed in section: " << r.failed_stage << ")";
    } else if (r.too_short) {
        const TooShort &t = *r.too_short;
        s << "malformed " << kind << " (result " << r.result << "): file too short: it has " << file_size
          << " bytes, but the " << r.failed_stage << " section";
        // A length of 0 means that the section's start itself is beyond the file, so there is no
        // count of needed bytes to give.
        if (t.length == 0) {
            s << " starts at byte " << t.offset << ", past the end";
        } else {
            // The section's start is named only when it adds something: a section at byte 40 that
            // lacks 4 bytes at byte 96 gives both positions, while one that fails at its first
            // byte gives that position once.
            if (t.section_offset && *t.section_offset != t.offset) s << " at byte " << *t.section_offset;
            s << " needs " << t.length << (t.length == 1 ? " byte" : " bytes") << " at byte " << t.offset;
        }
    } else if (!r.detail.empty()) {
        s << "malformed " << kind << " (result " << r.result << ") in section " << r.failed_stage << ": "
          << r.detail;
    } else {
        // Reached when there is neither a shortfall nor a detail. inspect_acoustic_context sets no
        // detail, so its failed content checks end here.
        s << "malformed " << kind << " (result " << r.result
          << "): a check of its contents failed in section: " << r.failed_stage;
    }
    return s.str();
}

// Which check of the global header, the header or the configuration a
// refused image failed, as "field = value, limit"; empty for the other
// sections (or a check this does not restate). Only called after the
// decoder refused the image: the decoder is the judge, this the message.
std::string explain_keyword_refusal(const std::vector<std::uint8_t> &image, model::KeywordStage stage) {
    const Reader r(image.data(), image.size());
    std::ostringstream s;
    switch (stage) {
        case model::KeywordStage::global_header:
            // All 12 bytes of the global header must be present before a field is blamed. The size
            // is looked at only when the magic word is right, as it means nothing otherwise.
            if (r.has(0, 12) && r.u32(0) != TAMO_MODEL_MAGIC)
                s << "magic = 0x" << std::hex << r.u32(0) << ", expected 0x" << TAMO_MODEL_MAGIC;
            else if (r.has(0, 12) && r.u32(4) > TAMO_MODEL_MAX_SIZE)
                s << "model_size = " << r.u32(4) << ", at most " << TAMO_MODEL_MAX_SIZE;
            break;
        case model::KeywordStage::header: {
            // The header is seven 32-bit words in bytes 12 to 39: the header word, five offsets
            // and the trailing word.
            if (!r.has(12, 28)) break;
            const std::uint32_t word = r.u32(12);
            static constexpr const char *names[5] = {"configuration_offset", "keyword_physical_state_offset",
                                                     "user_physical_state_offset", "keyword_model_offset",
                                                     "user_model_offset"};
            // Two rules in turn: the word is below 0x20000, and its low 16 bits are 0 or have 1 as
            // the last hexadecimal digit. So 0x10000 and 0x31 pass, and 0x32 is reported.
            if (word >= 0x20000) {
                s << "header_word = 0x" << std::hex << word << ", expected below 0x20000";
            } else if ((word & 0xFFFF) != 0 && (word & 0xF) != 1) {
                s << "header_word = 0x" << std::hex << word << ": its low 16 bits must be 0 or end in 1";
            } else {
                // The five offsets lie at bytes 16 to 32 and are compared in four neighbouring
                // pairs: i = 0 compares bytes 16 and 20. Equal offsets pass. The loop stops once
                // something is written, so only the first pair out of order is named.
                for (int i = 0; i < 4 && s.tellp() == 0; ++i)
                    if (r.u32(16 + 4 * i) > r.u32(20 + 4 * i))
                        s << names[i] << " = " << r.u32(16 + 4 * i) << " is past " << names[i + 1] << " = "
                          << r.u32(20 + 4 * i) << ": the sections come in this order";
            }
            break;
        }
        case model::KeywordStage::configuration: {
            if (!r.has(12, 28)) break;
            // The word at byte 16 is configuration_offset, counted from byte 12. The sum is in 64
            // bits, so a huge offset fails the length test below instead of wrapping to a small
            // one.
            const std::uint64_t c = 12 + std::uint64_t{r.u32(16)};
            if (!r.has(c, 40)) break;
            // Writes only while the stream is still empty, so the first failing check is the one
            // reported and later calls do nothing. The order of the checks below is therefore
            // their priority.
            const auto field = [&](const char *name, long long value, const char *limit) {
                if (s.tellp() == 0) s << name << " = " << value << ", " << limit;
            };
            if (r.s16(c) == 0) field("keyword_count", 0, "expected at least 1");
            if (r.s16(c + 4) != 100) field("keyword_table_length", r.s16(c + 4), "expected 100");
            if (r.s16(c + 6) != 100) field("fixed_value", r.s16(c + 6), "expected 100");
            static constexpr const char *params[4] = {"param_0", "param_1", "param_2", "param_3"};
            // The four parameters are 32-bit words from c + 8 to c + 23, read unsigned and judged
            // as signed: 0xFFFFFFFF is reported as param_0 = -1.
            for (int i = 0; i < 4; ++i)
                if (static_cast<std::int32_t>(r.u32(c + 8 + 4 * i)) < 0)
                    field(params[i], static_cast<std::int32_t>(r.u32(c + 8 + 4 * i)), "expected at least 0");
            if (r.s16(c + 24) < 0) field("param_4", r.s16(c + 24), "expected at least 0");
            // Both ends are compared unsigned: low 2 with high 1 gives "range_low = 2, expected at
            // most range_high = 1". The temporary string lives until the end of this statement,
            // long enough for the call; storing its c_str() in a variable would leave a dangling
            // pointer.
            if (r.u16(c + 26) > r.u16(c + 28))
                field("range_low", r.u16(c + 26),
                      ("expected at most range_high = " + std::to_string(r.u16(c + 28))).c_str());
            if (r.u16(c + 28) > 3) field("range_high", r.u16(c + 28), "expected at most 3");
            break;
        }
        // Other sections get an empty string, which leads failure_message to its general wording.
        default:
            break;
    }
    return s.str();
}

// Decodes the image, then fills either the description, with a warning if needed, or the fields
// failure_message works from. A description is set only when the result stays 0.
Inspection inspect_keyword(const std::vector<std::uint8_t> &image) {
    Inspection out;
    tamo_model m{};
    model::KeywordStage stage{};
    model::Shortfall shortfall;
    out.result = model::decode_keyword_checked(image.data(), image.size(), &m, stage, &shortfall);
    if (out.result == 0) {
        // A successful decode does not show that the file is complete, so the declared size is
        // compared here. A model_size of 1000 in a file of 900 bytes turns the result into
        // kMalformed with "100 missing at its end", and no description is made.
        const std::uint64_t declared = m.global_header.model_size;
        if (image.size() < declared) {
            out.result = model::kMalformed;
            out.failed_stage = "global header";
            out.detail = "model_size = " + std::to_string(declared) + ", but the file has " +
                         std::to_string(image.size()) + " bytes: " + std::to_string(declared - image.size()) +
                         " missing at its end";
            return out;
        }
        // Extra bytes do not fail the model: 1010 bytes with a model_size of 1000 give a warning
        // about 10 bytes, and the result stays 0.
        if (image.size() > declared)
            out.warning = std::to_string(image.size() - declared) + " bytes after model_size = " +
                          std::to_string(declared) + " are not part of the model";
        out.description = keyword_description(image, m);
        return out;
    }
    out.failed_stage = stage_name(stage);
    // A shortfall comes before a field check, since fields that lie past the end cannot be
    // explained. At most one of too_short and detail is set, and neither for an unsupported
    // version, which failure_message words from the result alone.
    if (out.result == model::kMalformed && shortfall.found)
        out.too_short = TooShort{keyword_section_offset(stage, m), shortfall.offset, shortfall.length};
    else if (out.result == model::kMalformed)
        out.detail = explain_keyword_refusal(image, stage);
    return out;
}

Inspection inspect_acoustic_context(const std::vector<std::uint8_t> &image,
                                    std::optional<std::uint64_t> metainfo_offset) {
    Inspection out;
    acd_model m{};
    model::AcdStage stage{};
    model::Shortfall shortfall;
    out.result = model::decode_acd_checked(image.data(), image.size(), &m, stage, &shortfall);
    // The metainfo is decoded only on top of a good model and only when the caller gave its
    // offset. That decoder is passed no stage variable, so the stage is set by hand first;
    // otherwise a failure would be reported under the wrong section.
    if (out.result == 0 && metainfo_offset) {
        stage = model::AcdStage::metainfo;
        out.result =
            model::decode_acd_metainfo_checked(image.data(), image.size(), *metainfo_offset, &m, &shortfall);
    }
    // A failure in the metainfo fails the whole inspection: the description is left out even
    // though the model itself decoded.
    if (out.result != 0) {
        out.failed_stage = stage_name(stage);
        if (out.result == model::kMalformed && shortfall.found)
            out.too_short =
                TooShort{acd_section_offset(stage, m, metainfo_offset), shortfall.offset, shortfall.length};
        return out;
    }
    out.description = acd_description(image, m);
    // Added after the rest, so the metainfo comes last in the JSON and in the text.
    if (metainfo_offset) out.description["metainfo"] = metainfo_description(image, *metainfo_offset, m);
    return out;
}

// Renders the description alone. The warning and the failure fields of an Inspection are not part
// of it, so a caller has to print them separately.
std::string to_text(const json &description) {
    std::ostringstream out;
    render(out, description, 0);
    return out.str();
}

}  // namespace tamo::tool
