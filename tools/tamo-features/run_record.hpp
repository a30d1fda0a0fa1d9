// SPDX-License-Identifier: Apache-2.0
// The run record (--summary FILE.json): every input with its status, the
// totals, the versions and the command line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "provenance.hpp"

namespace tamo_features {

// pending: not processed yet (a record written as the run starts, or left by a run that was killed).
enum class InputStatus { done, skipped, failed, pending };

struct InputRecord {
    std::string input;  // the path, or the command of a wav.scp command entry
    std::string id;     // utterance id
    InputStatus status = InputStatus::done;
    std::string reason;                 // why it failed
    std::vector<std::string> warnings;  // e.g. truncation
    std::size_t frames = 0;             // feature vectors written
    double seconds = 0;                 // audio read, at 16 kHz
};

struct RunRecord {
    std::vector<std::string> command_line;
    std::string tool_version;
    std::optional<Shard> shard;
    Provenance provenance;
    // False in the record written as the run starts: a record left so says
    // the run did not end.
    bool finished = false;
    std::optional<RecordedFile> archive, index;
    std::vector<InputRecord> inputs;
    double wall_seconds = 0;
    unsigned workers = 1;
    int exit_status = 0;  // null in the JSON until finished
};

// The record as JSON text. Names (inputs, ids, arguments) follow the tools'
// one rule: the printable form with invalid bytes as U+FFFD, and beside it
// NAME_hex with the exact bytes.
std::string run_record_json(const RunRecord &r);

const char *status_name(InputStatus s);

}  // namespace tamo_features
