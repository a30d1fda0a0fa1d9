// SPDX-License-Identifier: Apache-2.0
// From the command line's inputs and output options to the list of jobs.
#pragma once

#include <filesystem>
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
};

struct Plan {
    std::vector<Job> jobs;
    std::vector<std::string> failed_inputs;        // "-r" directories without audio, with their message
    std::optional<std::filesystem::path> archive;  // one shared output file (Kaldi archive of several inputs)
    bool to_stdout = false;                        // shared output is standard output
};

// Expands directories (with -r), names the outputs and checks that no two
// jobs write the same file and no output replaces an input. Throws
// UsageError; creates the -d directory tree (OutputError if it cannot).
Plan make_plan(const Request &r);

}  // namespace tamo_features
