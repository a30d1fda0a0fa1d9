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
    Format format = Format::csv;
    // Called now and then while directories are walked, with the inputs found so far.
    std::function<void(std::size_t)> on_found;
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
};

// Expands directories (with -r), names the outputs and checks that no output
// replaces an input (standard output included, when it is the shared
// output): UsageError. Inputs that would write one output, or share one
// Kaldi utterance id in one archive, fail each with a message naming the
// others, and the rest are planned. Creates the -d directory tree
// (OutputError if it cannot). Linear in the number of inputs.
Plan make_plan(const Request &r);

// The rule for names that must be unique (outputs, utterance ids): the
// groups of indices into KEYS whose keys are equal, each in increasing
// order, groups ordered by their first member. Keys met once form no group.
std::vector<std::vector<std::size_t>> find_collisions(const std::vector<std::string> &keys);

// How an input is named in messages: escaped, "-" as "standard input".
std::string display_name(const std::string &input);

}  // namespace tamo_features
