// SPDX-License-Identifier: Apache-2.0
// Output files written under a temporary name in the target's directory and
// renamed onto the target once complete, so a reader never sees half a file
// and a failed run leaves no partial output behind. A target that is a
// device or a pipe (/dev/null, /dev/stdout, a FIFO) is written in place:
// renaming onto it would replace it. The temporaries are registered in a
// fixed table so that a fatal signal can remove them.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tamo_features {

class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AtomicFile {
public:
    // Opens a new temporary file beside TARGET; throws OutputError.
    explicit AtomicFile(std::filesystem::path target);
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;
    ~AtomicFile();  // removes the temporary unless committed

    std::ostream &stream() { return out_; }
    // Flushes and closes the temporary and renames it onto the target.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::ofstream out_;
    bool committed_ = false;
    bool in_place_ = false;
    int slot_ = -1;  // in the table of temporaries, -1 when not registered
};

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove the
// registered temporaries and then die of the signal, with its exit status.
void remove_temporaries_on_fatal_signals();

// True when A and B name the same existing file (through links too).
bool same_file(const std::filesystem::path &a, const std::filesystem::path &b);

}  // namespace tamo_features
