// SPDX-License-Identifier: Apache-2.0
#include "provenance.hpp"

#include <sha2.h>
#include <sys/stat.h>
#include <tamo/platform.h>

#include <fstream>
#include <sstream>

#include "names.hpp"
#include "plan.hpp"

namespace fs = std::filesystem;

namespace tamo_features {
namespace {

using Json = nlohmann::ordered_json;
using tamo::tool::escape_for_message;

// Describes what a run was made from (input list digest, shard, options, versions) and judges from
// such a record whether earlier outputs can be kept. The keys that provenance_json() writes are
// those that check_shards() and judge_previous_run() read back. Both go through read_record(),
// inputs_not_done() and recorded_file_problem(), where a missing or mistyped field throws; the two
// callers turn that into a problem text or a verdict to redo. A ListDigest takes its add() calls
// in list order, then one hex().
std::string shard_text(const std::optional<Shard> &s) {
    return s ? std::to_string(s->index) + "/" + std::to_string(s->count) : std::string();
}

// The inverse of the "shard" value in provenance_json(): null stands for the whole list and gives
// nullopt. An object without "index" or "count" throws, which both callers catch.
std::optional<Shard> shard_of(const nlohmann::json &j) {
    if (!j.is_object()) return std::nullopt;
    return Shard{j.at("index").get<unsigned>(), j.at("count").get<unsigned>()};
}

std::string hex(const unsigned char *d, unsigned n) {
    return tamo::tool::hex_bytes({reinterpret_cast<const char *>(d), n});
}

}  // namespace

std::string library_version_text() {
    const tamo_build_property &lib = shared_lib_build_property;
    return std::to_string(lib.version_major) + "." + std::to_string(lib.version_minor) + "." +
           std::to_string(lib.version_patch);
}

// A key renamed here must be renamed in the readers below too; records already written would then
// fail at at() and lead to a redo.
Json provenance_json(const Provenance &p) {
    Json j;
    j["list_sha256"] = p.list_sha256;
    j["list_inputs"] = p.list_inputs;
    j["shard"] = p.shard ? Json{{"index", p.shard->index}, {"count", p.shard->count}} : Json(nullptr);
    j["options"] = p.options;
    j["tool_version"] = p.tool_version;
    j["library_version"] = p.library_version;
    return j;
}

// SHA-256 with libmd: far lighter to load at every start than libcrypto.
std::string sha256_hex(std::string_view bytes) {
    SHA2_CTX ctx;
    SHA256Init(&ctx);
    SHA256Update(&ctx, reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    std::uint8_t d[SHA256_DIGEST_LENGTH];
    SHA256Final(d, &ctx);
    return hex(d, sizeof d);
}

// ctx_ is an untyped pointer that this object owns, so each use, the delete included, has to cast
// it back to SHA2_CTX.
ListDigest::ListDigest() : ctx_(new SHA2_CTX) { SHA256Init(static_cast<SHA2_CTX *>(ctx_)); }
ListDigest::~ListDigest() { delete static_cast<SHA2_CTX *>(ctx_); }

// An entry "utt1" with the command "cat a.wav |" is hashed as utt1, NUL, "|", NUL, the command,
// newline; a path has "f" in place of the "|". Any change to this layout, or to the order of
// calls, changes the digest and makes earlier records look like runs over another list.
void ListDigest::add(std::string_view id, std::string_view source, bool command) {
    // Ids hold no blanks or NUL, sources no NUL: the fields cannot run together.
    std::string line;
    // The 4 covers the two NULs, the kind character and the newline.
    line.reserve(id.size() + source.size() + 4);
    line.append(id)
        .append(1, '\0')
        .append(command ? "|" : "f")
        .append(1, '\0')
        .append(source)
        .append(1, '\n');
    SHA256Update(static_cast<SHA2_CTX *>(ctx_), reinterpret_cast<const std::uint8_t *>(line.data()),
                 line.size());
    ++count_;
}

// SHA256Final ends the context, so this is called once, after the last add().
std::string ListDigest::hex() {
    std::uint8_t d[SHA256_DIGEST_LENGTH];
    SHA256Final(d, static_cast<SHA2_CTX *>(ctx_));
    // Qualified because the member hex() hides the helper of that name.
    return tamo_features::hex(d, sizeof d);
}

// Resolves links in the parent directory but keeps the last component as given, so the target need
// not exist and a target that is itself a link keeps its own name. Where the file system calls
// fail, the path is only normalised as text.
fs::path resolved(const fs::path &target) {
    std::error_code ec;
    const fs::path abs = fs::absolute(target, ec);
    if (ec) return target.lexically_normal();
    const fs::path parent = fs::weakly_canonical(abs.parent_path(), ec);
    return ec ? abs.lexically_normal() : parent / abs.filename();
}

namespace {
std::string contents(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

namespace {

// Why FILE is not the output O of a record describes ("" when it is).
std::string recorded_file_problem(const nlohmann::json &o, const char *what, const fs::path &file,
                                  bool digest) {
    const std::string shown = escape_for_message(file.string());
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::string("the ") + what + " " + shown + " is missing";
    // The size is compared first: it costs no read, and a mismatch settles the matter before any
    // hashing.
    if (static_cast<std::uint64_t>(st.st_size) != o.at("bytes").get<std::uint64_t>())
        return std::string("the ") + what + " " + shown + " holds " + std::to_string(st.st_size) +
               " bytes, the run record " + std::to_string(o.at("bytes").get<std::uint64_t>());
    // Hashing reads the whole file into memory; the callers ask for it for the index and compare
    // archives by size alone.
    if (digest && sha256_hex(contents(file)) != o.at("sha256").get<std::string>())
        return std::string("the ") + what + " " + shown + " differs from the one recorded";
    return {};
}

// "skipped" counts as done: --resume gives it to inputs that an earlier run had already dealt
// with.
std::size_t inputs_not_done(const nlohmann::json &record) {
    std::size_t n = 0;
    for (const nlohmann::json &in : record.at("inputs"))
        n += in.at("status") != "done" && in.at("status") != "skipped";
    return n;
}

// A file that cannot be opened reads as empty text, which parse() rejects, so that case ends in an
// exception as well.
nlohmann::json read_record(const fs::path &record) {
    nlohmann::json j = nlohmann::json::parse(contents(record));
    if (j.value("tool", "") != "tamo-features" || !j.contains("provenance"))
        throw std::runtime_error("not a run record of tamo-features");
    return j;
}

}  // namespace

// Each shard is judged in its own try block: a failed check ends that shard with one message and
// the loop goes on, so the result names every incomplete shard and not just the first.
ShardCheck check_shards(const fs::path &dir, unsigned count) {
    ShardCheck c;
    std::optional<std::string> list, options;
    for (unsigned k = 0; k < count; ++k) {
        const fs::path record = dir / ("summary." + std::to_string(k) + ".json");
        const std::string shard = std::to_string(k) + "/" + std::to_string(count);
        std::string problem;
        try {
            std::error_code ec;
            if (!fs::exists(record, ec))
                throw std::runtime_error("no run record " + escape_for_message(record.string()));
            const nlohmann::json j = read_record(record);
            const nlohmann::json &p = j.at("provenance");
            const std::optional<Shard> s = shard_of(p.at("shard"));
            // Index and count are compared together: when 4 shards are expected, a record of shard
            // 1/8 does not pass for 1/4.
            if (shard_text(s) != shard)
                throw std::runtime_error("the record is of " +
                                         (s ? "shard " + shard_text(s) : "the whole list"));
            if (!j.value("finished", false)) throw std::runtime_error("the run did not finish (killed?)");
            if (const std::size_t n = inputs_not_done(j); n > 0)
                throw std::runtime_error(std::to_string(n) + (n == 1 ? " input" : " inputs") + " failed");
            // Parsed objects keep their keys sorted, so dump() gives equal text for equal options
            // whatever their order in the file.
            const std::string l = p.at("list_sha256"), o = nlohmann::json(p.at("options")).dump();
            if (list && *list != l) throw std::runtime_error("made from another list than shard 0");
            if (options && *options != o) throw std::runtime_error("made with other options than shard 0");
            list = l;
            options = o;
            // A null output means that the run wrote none and there is nothing to compare. The
            // file looked up is the one at the recorded path.
            for (const auto &[what, digest] : {std::pair{"archive", false}, std::pair{"index", true}}) {
                const nlohmann::json &out = j.at("outputs").at(what);
                if (out.is_null()) continue;
                const std::string why =
                    recorded_file_problem(out, what, out.at("path").get<std::string>(), digest);
                if (!why.empty()) throw std::runtime_error(why);
            }
            // Reached only when all checks passed, so the total leaves out the inputs of
            // incomplete shards.
            c.inputs += j.at("inputs").size();
        } catch (const std::exception &e) {
            problem = e.what();
        }
        if (!problem.empty()) {
            c.incomplete.push_back(k);
            c.problems.push_back("shard " + shard + ": " + problem);
        }
    }
    return c;
}

// The path is stored resolved because judge_previous_run() compares it with a resolved path. The
// size stays 0 if stat() fails, and sha256 stays empty without DIGEST.
RecordedFile recorded_file(const fs::path &path, bool digest) {
    RecordedFile f{resolved(path), 0, {}};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) f.bytes = static_cast<std::uint64_t>(st.st_size);
    if (digest) f.sha256 = sha256_hex(contents(path));
    return f;
}

// Checks run from the general to the particular: record, shard, list, options, versions, and only
// then the outputs. The first mismatch decides, and its text becomes the reason.
ResumeVerdict judge_previous_run(const fs::path &record, const Provenance &now,
                                 const std::optional<fs::path> &archive,
                                 const std::optional<fs::path> &index) {
    ResumeVerdict v;
    const std::string name = escape_for_message(record.string());
    std::error_code ec;
    if (!fs::exists(record, ec)) {
        // Existing shared outputs without a record may be partial, so they are made again. If
        // there are none, the verdict is returned as constructed.
        const bool outputs = (archive && fs::exists(*archive, ec)) || (index && fs::exists(*index, ec));
        if (outputs) {
            v.kind = ResumeVerdict::redo;
            v.reason = "no run record " + name + " proves the outputs complete";
        }
        // A -d run without a record skips nothing: outputs, if any, are of an unknown run.
        return v;
    }
    nlohmann::json prev;
    try {
        prev = read_record(record);
    } catch (const std::exception &e) {
        v.kind = ResumeVerdict::redo;
        v.reason = "the run record " + name + " cannot be read (" + e.what() + ")";
        return v;
    }
    try {
        const nlohmann::json &p = prev.at("provenance");
        const std::optional<Shard> then = shard_of(p.at("shard"));
        // Another shard is a usage error and not a redo, so the run stops instead of replacing the
        // record of different work.
        if (shard_text(then) != shard_text(now.shard)) {
            const std::string was = then ? "shard " + shard_text(then) + " (--shard " + shard_text(then) + ")"
                                         : "the whole list (no --shard)";
            const std::string is = now.shard ? "shard " + shard_text(now.shard) : "the whole list";
            throw UsageError(name + " records a run over " + was + ", this one is over " + is +
                             ": give the same shard to resume it, or remove " + name + " to start afresh");
        }
        // Set ahead of the comparisons so that each early return below carries redo; only the
        // skip_outputs and skip_all branches change it.
        v.kind = ResumeVerdict::redo;
        if (p.at("list_sha256") != now.list_sha256) {
            v.reason = "the list changed since the run " + name + " records (" +
                       std::to_string(p.at("list_inputs").get<std::size_t>()) + " inputs then, " +
                       std::to_string(now.list_inputs) + " now)";
            return v;
        }
        // Both sides are converted to the key-sorted json type, so the order of the options does
        // not count as a change.
        if (nlohmann::json(p.at("options")) != nlohmann::json(now.options)) {
            std::string which;
            for (const auto &[k, val] : now.options.items())
                if (!p.at("options").contains(k) || p.at("options").at(k) != nlohmann::json(val))
                    which += (which.empty() ? "" : ", ") + k;
            v.reason = "the options that shape the features changed since the run " + name + " records (" +
                       which + ")";
            return v;
        }
        if (p.at("tool_version") != now.tool_version || p.at("library_version") != now.library_version) {
            v.reason = "the run " + name + " records was made by tamo-features " +
                       p.at("tool_version").get<std::string>() + " with library " +
                       p.at("library_version").get<std::string>();
            return v;
        }
        const bool finished = prev.value("finished", false);
        // Without an archive each input has its own output, so a partly failed run is still
        // useful: the ids in not_done are the ones to run again. They are collected only from a
        // finished record.
        if (!archive) {
            v.kind = ResumeVerdict::skip_outputs;
            if (finished)
                for (const nlohmann::json &in : prev.at("inputs"))
                    if (in.at("status") != "done" && in.at("status") != "skipped")
                        v.not_done.insert(in.at("id").get<std::string>());
            return v;
        }
        // An archive is shared by all its inputs, so from here on one unfinished or failed input
        // means making the whole of it again.
        if (!finished) {
            v.reason = "the run " + name + " records did not finish";
            return v;
        }
        if (const std::size_t n = inputs_not_done(prev); n > 0) {
            v.reason = std::to_string(n) + (n == 1 ? " input" : " inputs") + " of the run " + name +
                       " records did not succeed";
            return v;
        }
        const nlohmann::json &outs = prev.at("outputs");
        const auto check = [&](const char *what, const fs::path &file, bool digest) -> std::string {
            const nlohmann::json &o = outs.at(what);
            // The record holds resolved paths, so the present name is resolved too; a relative and
            // an absolute name of one file then agree.
            if (o.is_null() || fs::path(o.at("path").get<std::string>()) != resolved(file))
                return std::string("the run ") + name + " records wrote no " + what + " " +
                       escape_for_message(file.string());
            return recorded_file_problem(o, what, file, digest);
        };
        // An empty reason means that the check held, so the index is looked at only after the
        // archive passed, and skip_all needs both.
        v.reason = check("archive", *archive, false);
        if (v.reason.empty() && index) v.reason = check("index", *index, true);
        if (v.reason.empty()) v.kind = ResumeVerdict::skip_all;
    } catch (const UsageError &) {
        // UsageError is itself a std::exception; without this earlier handler the next one would
        // turn a wrong --shard into a redo.
        throw;
    } catch (const std::exception &e) {
        // Fields missing or of another type end here. The kind is set again because skip_outputs
        // may already have been chosen when the inputs were read.
        v.kind = ResumeVerdict::redo;
        v.reason = "the run record " + name + " cannot be read (" + e.what() + ")";
    }
    return v;
}

}  // namespace tamo_features
