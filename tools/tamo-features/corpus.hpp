// SPDX-License-Identifier: Apache-2.0
// Corpus inputs: lists of paths, Kaldi wav.scp files, utterance ids and the
// keys archives use, shards of a sorted corpus, and audio read from the
// standard output of a command.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tamo_features {

// A list that cannot be used as a whole: a line that does not parse, an id
// that is not one path component, a duplicate id. The message names the
// file and the line; the run stops before any input is read (exit status 2).
class ListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ListEntry {
    std::string id;      // utterance id (scp); empty for --list, named later from the path
    std::string source;  // a path, or the command line for a command entry
    bool command = false;
    std::size_t line = 0;  // 1-based line of the list
};

// --list FILE: one path a line, taken as it stands (relative paths from the
// current directory); empty lines are skipped. "-" reads the list from
// standard input.
std::vector<ListEntry> read_path_list(const std::string &file);

// --scp FILE: Kaldi's "id path" or "id command |" lines. The id is the first
// field; the rest of the line, without its surrounding blanks, is the path,
// or, ending in '|', a command for /bin/sh whose standard output is the
// audio. Empty lines are skipped.
std::vector<ListEntry> read_scp(const std::string &file);

// Whether PATH reads this process's standard input: "-", /dev/stdin, /dev/fd/0, /proc/self/fd/0.
bool reads_standard_input(std::string_view path);

// At most one input of a run may read standard input: two would split the
// stream between them. Each claim names its place ("input -", "--list -",
// "wav.scp:3"); a second claim throws ListError naming both.
class StandardInputClaim {
public:
    void claim(const std::string &where);
    // FILE:LINE as list errors name it.
    static std::string place(const std::string &file, std::size_t line);

private:
    std::string first_;
};

// Why ID cannot name an output (empty when it can): one path component, no
// blanks or control bytes, not "." or "..".
std::string check_utterance_id(std::string_view id);

// The key of an input named by a path relative to where it was found: the
// path without its extension, '/' replaced by '-', blanks and control bytes
// by '_'. "a/x.wav" gives "a-x".
std::string key_for_path(const std::filesystem::path &relative);

// Utterance ids compare as Kaldi's sorted readers expect: byte by byte,
// unsigned, as strcmp in the C locale.
inline bool c_locale_less(std::string_view a, std::string_view b) { return a.compare(b) < 0; }

struct Shard {
    unsigned index = 0;  // K
    unsigned count = 1;  // N
};

// "K/N" with 0 <= K < N; nullopt when TEXT is not of that form.
std::optional<Shard> parse_shard(std::string_view text);

// The half-open range [first, last) of the K-th of N contiguous parts of
// TOTAL sorted items; the parts differ in size by at most one, and the N
// parts in order cover every item once.
struct Range {
    std::size_t first = 0, last = 0;
};
Range shard_range(std::size_t total, Shard s);

// The standard output of COMMAND run with /bin/sh -c, as a path the audio
// reader can open (/dev/fd/N of the pipe's read end). The pipe is
// close-on-exec, so commands started by other workers at the same time do
// not hold it open.
class CommandOutput {
public:
    explicit CommandOutput(const std::string &command);  // throws std::runtime_error
    ~CommandOutput();                                    // closes the pipe and reaps the command
    CommandOutput(const CommandOutput &) = delete;
    CommandOutput &operator=(const CommandOutput &) = delete;

    const std::string &path() const { return path_; }
    // Waits, without a time limit, until the command has written something
    // or closed its output (a slow command is not a FIFO without a writer).
    void wait_for_output() const;
    // Closes the pipe and waits for the command; empty when it exited with
    // status 0, else how it ended ("exited with status 3", "was killed by signal 9").
    // First reads and drops up to DRAIN bytes the command still writes (a
    // trailing chunk the reader did not need), so that a command that is not
    // done writing is not left blocked on a full pipe; one that writes more
    // than that ends on SIGPIPE when the pipe closes.
    std::string finish(std::size_t drain = 0);

private:
    int fd_ = -1;
    pid_t pid_ = -1;
    std::string path_;
};

}  // namespace tamo_features
