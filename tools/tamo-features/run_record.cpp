// SPDX-License-Identifier: Apache-2.0
#include "run_record.hpp"

#include <nlohmann/json.hpp>

#include "names.hpp"

namespace tamo_features {

// Turns a run record held in memory into the text of its JSON file. The run's own fields come
// first, then its provenance, its output files and one object per input; the loop over the inputs
// also gathers the sums that the totals need, so the totals follow it. The status names here are
// the words a reader of the record sees.
const char *status_name(InputStatus s) {
    switch (s) {
        case InputStatus::done:
            return "done";
        case InputStatus::skipped:
            return "skipped";
        case InputStatus::failed:
            return "failed";
        case InputStatus::pending:
            return "pending";
    }
    return "?";
}

std::string run_record_json(const RunRecord &r) {
    using Json = nlohmann::ordered_json;
    using tamo::tool::set_json_name;
    using tamo::tool::utf8_with_replacement;
    Json j;
    j["tool"] = "tamo-features";
    j["tool_version"] = r.tool_version;
    j["library_version"] = library_version_text();
    j["finished"] = r.finished;
    // Both arrays get one element per argument, so the same index in each names the same argument.
    Json args = Json::array(), args_hex = Json::array();
    for (const std::string &a : r.command_line) {
        args.push_back(utf8_with_replacement(a));
        args_hex.push_back(tamo::tool::hex_bytes(a));
    }
    j["command_line"] = std::move(args);
    j["command_line_hex"] = std::move(args_hex);
    j["shard"] = r.shard ? Json{{"index", r.shard->index}, {"count", r.shard->count}} : Json(nullptr);

    j["provenance"] = provenance_json(r.provenance);
    // An absent file becomes null, so both keys are present in every record; an empty digest
    // leaves its key out altogether.
    const auto file = [](const std::optional<RecordedFile> &f) {
        if (!f) return Json(nullptr);
        Json o;
        set_json_name(o, "path", f->path.string());
        o["bytes"] = f->bytes;
        if (!f->sha256.empty()) o["sha256"] = f->sha256;
        return o;
    };
    j["outputs"] = {{"archive", file(r.archive)}, {"index", file(r.index)}};

    // Indexed by the numeric value of InputStatus: done 0, skipped 1, failed 2, pending 3.
    // Reordering the enumerators would mislabel the totals, and a fifth would write past the end.
    std::size_t counts[4] = {0, 0, 0, 0}, frames = 0, warned = 0;
    double seconds = 0;
    Json inputs = Json::array();
    for (const InputRecord &in : r.inputs) {
        Json e;
        set_json_name(e, "input", in.input);
        set_json_name(e, "id", in.id);
        e["status"] = status_name(in.status);
        if (in.status == InputStatus::failed) e["reason"] = utf8_with_replacement(in.reason);
        Json w = Json::array();
        for (const std::string &x : in.warnings) w.push_back(utf8_with_replacement(x));
        e["warnings"] = std::move(w);
        e["frames"] = in.frames;
        e["seconds"] = in.seconds;
        inputs.push_back(std::move(e));
        ++counts[static_cast<int>(in.status)];
        frames += in.frames;
        seconds += in.seconds;
        // Counts inputs, not messages: one input with three warnings adds 1.
        warned += in.warnings.empty() ? 0 : 1;
    }
    j["inputs"] = std::move(inputs);
    j["totals"] = {{"inputs", r.inputs.size()}, {"done", counts[0]},    {"skipped", counts[1]},
                   {"failed", counts[2]},       {"pending", counts[3]}, {"with_warnings", warned},
                   {"frames", frames},          {"seconds", seconds},   {"wall_seconds", r.wall_seconds},
                   {"workers", r.workers}};
    j["exit_status"] = r.finished ? Json(r.exit_status) : Json(nullptr);
    // Every string above is valid UTF-8; replace is a second guard, never a throw.
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace tamo_features
