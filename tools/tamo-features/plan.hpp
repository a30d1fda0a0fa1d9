// SPDX-License-Identifier: Apache-2.0
// From the command line's inputs and output options to the list of jobs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch.hpp"
#include "corpus.hpp"
#include "provenance.hpp"
#include "run_record.hpp"

namespace tamo_features {

// A usage problem: the run stops before any input is read (exit status 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Request {
    std::vector<std::string> inputs;
    bool recursive = false;
    std::optional<std::filesystem::path> output_file;  // -o
    std::optional<std::filesystem::path> output_dir;   // -d
    std::optional<std::filesystem::path> plot;
    std::optional<std::filesystem::path> index_file;    // --scp-out
    std::optional<std::filesystem::path> summary_file;  // --summary
    // The list files (--list, --scp) and the option that named each: no output may replace one.
    std::vector<std::pair<std::string, std::string>> lists;
    Format format = Format::csv;
    std::vector<ListEntry> listed;  // wav.scp entries: ids given, paths or commands
    std::optional<Shard> shard;     // only this part of the inputs sorted by id
    // Called now and then while directories are walked, with the inputs found so far.
    std::function<void(std::size_t)> on_found;
    unsigned workers = 1;  // threads that may look the inputs and outputs up
};

struct Plan {
    std::vector<Job> jobs;
    // Inputs that fail before they are read, one message each ("NAME:
    // problem", names escaped): "-r" directories without audio, inputs whose
    // output another input names too.
    std::vector<std::string> failed_inputs;
    std::size_t failed_files = 0;                  // inputs among failed_inputs (not directories)
    std::vector<std::string> warnings;             // links skipped by -r
    std::optional<std::filesystem::path> archive;  // one shared output file (Kaldi archive of several inputs)
    bool to_stdout = false;                        // shared output is standard output
    // Every input of the run (of its shard), in run order, for the run
    // record: JOB indexes into jobs; the others failed in planning or were
    // skipped by --resume.
    struct Entry {
        std::string input;
        std::string id;
        std::optional<std::size_t> job;
        InputStatus status = InputStatus::done;
        std::string reason;
    };
    std::vector<Entry> entries;
    // The whole list's inputs (every shard), for the run record's provenance.
    std::string list_sha256;
    std::size_t list_inputs = 0;
};

// Expands directories (with -r), names the outputs (inputs named by a path
// get key_for_path() as their utterance id, wav.scp entries their own), and checks that no output
// (-o, -d files, --scp-out, --summary, --plot; standard output when it is
// the shared output) replaces an input, a list or another output, by the
// file it is or the name it resolves to: UsageError. Inputs that would write one output, or share one
// Kaldi utterance id in one archive, fail each with a message naming the
// others, and the rest are planned. Inputs written into one archive, wav.scp
// entries and shards are ordered by id in C-locale byte order; a shard is
// cut after collisions are found over the whole list, so that a sharded run
// and a whole run agree. Creates the -d directory tree
// (OutputError if it cannot). Linear in the number of inputs.
Plan make_plan(const Request &r);

// --resume: marks skipped the inputs the verdict on the earlier run lets
// go (a whole archive shard, or -d outputs that exist and were not failed).
void apply_resume(Plan &plan, const ResumeVerdict &v);

// The rule for names that must be unique (outputs, utterance ids): the
// groups of indices into KEYS whose keys are equal, each in increasing
// order, groups ordered by their first member. Keys met once form no group.
std::vector<std::vector<std::size_t>> find_collisions(const std::vector<std::string> &keys);

// How an input is named in messages: escaped, "-" as "standard input".
std::string display_name(const std::string &input);
// A job in messages: its input, and for a wav.scp entry its id first
// ("utt1 (cat a.wav |)").
std::string display_name(const Job &job);

}  // namespace tamo_features
