// SPDX-License-Identifier: Apache-2.0
// Runs the inputs on parallel workers, each with its own extractor, each
// input streamed from its reader through the extractor to its writer. What
// reaches shared streams (features on standard output or in one archive,
// messages) is emitted in input order, so results do not depend on the
// number of workers: the first unfinished input writes the shared stream
// directly, the others hold a bounded amount and then wait for their turn;
// inputs start ahead of the first unfinished one while what they hold in
// all stays within a budget of bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "tamo/features.h"
#include "writers.hpp"

namespace tamo::tool {
class FdWriter;
}

namespace tamo_features {

struct Job {
    std::string input;                            // a path, or "-" for standard input
    std::optional<std::filesystem::path> output;  // own output file; none: the shared stream
    std::optional<std::filesystem::path> plot;
    std::string utterance;  // Kaldi utterance id
    bool command = false;   // INPUT is a command for /bin/sh whose standard output is the audio
    bool listed = false;    // from a wav.scp: messages name it by its id too
};

struct Settings {
    bool delta_delta = true;
    std::int32_t threshold = 0;
    int channel = 0;
    Format format = Format::csv;
    bool raw = false;
    bool strict = false;  // a truncated input fails instead of being processed with a warning
    unsigned workers = 1;
    CommandLimits command_limits;  // of wav.scp command entries
    bool verbose = false;          // one line per input
    bool progress = false;         // progress bar (standard error is a terminal)
    bool report = false;           // count what the arithmetic did, per input (--report)
    // Bytes an input that is not first in line may hold for the shared stream
    // before it waits for its turn.
    std::size_t shared_hold_bytes = std::size_t{8} << 20;
    // Bytes the inputs done ahead of their turn may hold in all before
    // further inputs wait to start.
    std::size_t window_bytes = std::size_t{64} << 20;
    // Bytes the shared file may have queued for writing before a worker
    // that adds more writes them (on several workers): what is left at the
    // end is written by one thread.
    std::size_t write_behind_bytes = std::size_t{8} << 20;
    // A seekable input of at least two pieces of this many 10 ms blocks
    // runs on several workers, a piece each (1 minute).
    std::int64_t piece_blocks = 6000;
};

// What became of one job.
struct JobReport {
    bool failed = false;
    std::string error;    // why it failed
    std::string warning;  // e.g. truncation
    std::size_t vectors = 0;
    double seconds = 0;
    std::uint64_t stream_bytes = 0;  // its bytes in the shared stream
    std::shared_ptr<const FeatureReport> arithmetic;  // with Settings::report
};

struct Totals {
    std::size_t files = 0;
    std::size_t failed = 0;
    std::size_t truncated = 0;  // processed with a warning (without --strict)
    std::size_t vectors = 0;
    std::size_t padded_files = 0;
    std::size_t padding = 0;  // zero samples added to complete last blocks
    double audio_seconds = 0;
    double wall_seconds = 0;  // set by the caller: the whole process
    unsigned workers = 1;
    CommandLimits command_limits;    // of wav.scp command entries
    std::vector<JobReport> reports;  // one per job, in job order
    // Why the shared stream (standard output, the archive) failed; the
    // reports say which inputs were done before.
    std::string output_error;
};

// Messages go to ERR as "tamo-features: INPUT: problem". SHARED receives
// the features of the jobs without an output of their own; when it fails,
// the run stops and Totals::output_error says why.
Totals run_batch(const std::vector<Job> &jobs, const Settings &settings, tamo::tool::FdWriter *shared,
                 std::ostream &err);

std::string summary(const Totals &t);

}  // namespace tamo_features
