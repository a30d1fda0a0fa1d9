// SPDX-License-Identifier: Apache-2.0
// What produced a run's outputs, recorded in its run record, and the check
// --resume makes against the record an earlier run left: a shard is skipped
// only when the same list, shard, options and versions made it, every input
// was done and its archive and index are those the record describes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "corpus.hpp"

namespace tamo_features {

struct Provenance {
    std::string list_sha256;  // of every input of the whole list (all shards), in run order
    std::size_t list_inputs = 0;
    std::optional<Shard> shard;
    nlohmann::ordered_json options;  // those that change the features written
    std::string tool_version, library_version;
};

nlohmann::ordered_json provenance_json(const Provenance &p);

// "MAJOR.MINOR.PATCH" of the library the tool runs with.
std::string library_version_text();

// SHA-256 of BYTES, lower-case hexadecimal.
std::string sha256_hex(std::string_view bytes);

// Feeds a list's inputs one by one; the digest names their ids, sources and
// kinds in order, so that an input added, removed or renamed changes it.
class ListDigest {
public:
    ListDigest();
    ~ListDigest();
    ListDigest(const ListDigest &) = delete;
    ListDigest &operator=(const ListDigest &) = delete;
    void add(std::string_view id, std::string_view source, bool command);
    std::string hex();  // ends the digest
    std::size_t count() const { return count_; }

private:
    void *ctx_;
    std::size_t count_ = 0;
};

// An output the record describes: where, how long, and for the index its digest.
struct RecordedFile {
    std::filesystem::path path;  // absolute
    std::uint64_t bytes = 0;
    std::string sha256;  // empty when not recorded (the archive)
};

// PATH as the record describes it: resolved, its size, with DIGEST its SHA-256.
RecordedFile recorded_file(const std::filesystem::path &path, bool digest);

// What --resume makes of the record an earlier run left.
struct ResumeVerdict {
    enum Kind {
        fresh,         // no earlier record: nothing to skip
        skip_all,      // the archive shard is complete: nothing to do
        skip_outputs,  // -d: outputs that exist are complete, except those of inputs in not_done
        redo,          // the earlier outputs cannot be trusted: everything is done again (reason)
    } kind = fresh;
    std::string reason;
    std::set<std::string> not_done;  // ids of inputs the finished record does not show done
};

// Judges the record at RECORD for a run with provenance NOW. ARCHIVE and
// INDEX are this run's archive and index (absent for -d runs). Throws
// UsageError when the record is of another shard (or of no shard) than NOW:
// resubmitted without its --shard K/N, a run would replace that shard's
// outputs with another part of the list.
ResumeVerdict judge_previous_run(const std::filesystem::path &record, const Provenance &now,
                                 const std::optional<std::filesystem::path> &archive,
                                 const std::optional<std::filesystem::path> &index);

// The completion check of an array job's outputs, from the run records
// DIR/summary.K.json (K from 0 to COUNT - 1) the job template writes: each
// shard's record is of shard K/COUNT, finished, every input done, the list
// and options those of shard 0, and its archive and index those recorded.
struct ShardCheck {
    std::vector<unsigned> incomplete;   // shard numbers to resubmit
    std::vector<std::string> problems;  // one line each: "shard 3/16: 2 inputs failed"
    std::size_t inputs = 0;             // of the complete shards
};
ShardCheck check_shards(const std::filesystem::path &dir, unsigned count);

// TARGET as an absolute path, links in its folder resolved (the file itself need not exist).
std::filesystem::path resolved(const std::filesystem::path &target);

}  // namespace tamo_features
