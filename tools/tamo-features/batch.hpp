// SPDX-License-Identifier: Apache-2.0
// Runs the inputs on parallel workers, each with its own extractor; what
// reaches shared streams (features on standard output or in one archive,
// messages) is emitted in input order, so results do not depend on the
// number of workers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "writers.hpp"

namespace tamo_features {

struct Job {
    std::string input;                            // a path, or "-" for standard input
    std::optional<std::filesystem::path> output;  // own output file; none: the shared stream
    std::optional<std::filesystem::path> plot;
    std::string utterance;  // Kaldi utterance id
};

struct Settings {
    bool delta_delta = true;
    std::int32_t threshold = 0;
    int channel = 0;
    Format format = Format::csv;
    bool raw = false;
    bool strict = false;  // a truncated input fails instead of being processed with a warning
    unsigned workers = 1;
    bool verbose = false;   // one line per input
    bool progress = false;  // progress bar (standard error is a terminal)
};

struct Totals {
    std::size_t files = 0;
    std::size_t failed = 0;
    std::size_t truncated = 0;  // processed with a warning (without --strict)
    std::size_t vectors = 0;
    std::size_t padded_files = 0;
    std::size_t padding = 0;  // zero samples added to complete last blocks
    double audio_seconds = 0;
    double wall_seconds = 0;
    unsigned workers = 1;
};

// Messages go to ERR as "tamo-features: INPUT: problem".
Totals run_batch(const std::vector<Job> &jobs, const Settings &settings, std::ostream *shared,
                 std::ostream &err);

std::string summary(const Totals &t);

// How an input is named in messages.
std::string display_name(const std::string &input);

}  // namespace tamo_features
