// SPDX-License-Identifier: Apache-2.0
// Corpus inputs: lists of paths, Kaldi wav.scp files, utterance ids and the
// keys archives use, shards of a sorted corpus, and audio read from the
// standard output of a command.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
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

// Time limits of a command entry: for its first byte, and between two
// bytes once it has written (also while it keeps its output open after the
// audio). Past either, its process group is ended and the entry fails.
struct CommandLimits {
    double first_byte_seconds = 60;
    double idle_seconds = 60;
};

// The standard output of COMMAND run with /bin/sh -c in a process group of
// its own (standard input /dev/null), as a path the audio reader can open
// (/dev/fd/N of a pipe). A relay thread carries its output to that pipe and
// keeps the time limits. The pipes are close-on-exec, so commands started
// by other workers at the same time do not hold them open. The group is
// registered so that a fatal signal to the run ends it too.
class CommandOutput {
public:
    explicit CommandOutput(const std::string &command,
                           CommandLimits limits = {});  // throws std::runtime_error
    ~CommandOutput();  // as finish() for an entry that failed: the group is ended
    CommandOutput(const CommandOutput &) = delete;
    CommandOutput &operator=(const CommandOutput &) = delete;

    const std::string &path() const { return path_; }
    // Waits until the command has written something, closed its output or
    // run out of time (a slow command is not a FIFO without a writer).
    void wait_for_output() const;
    // Stops reading and waits for the command; empty when it exited with
    // status 0, else how it ended ("exited with status 3", "was killed by
    // signal 9", "wrote nothing in 60 s (--command-timeout)"). DONE: the
    // reader has the whole audio; what follows it (up to DRAIN bytes, within
    // the idle limit) is read and dropped, so that a command that is not
    // done writing is not left blocked on a full pipe; one that writes more
    // ends on SIGPIPE. Not DONE (the entry failed): the group is ended at once.
    std::string finish(std::size_t drain = 0, bool done = true);

private:
    void relay();
    void end_group();
    std::string status_of_exit();
    int in_ = -1;         // the command's output (the relay's read end)
    int out_read_ = -1;   // what the reader opens
    int out_write_ = -1;  // the relay's write end
    pid_t pid_ = -1;
    int slot_ = -1;  // in the table of process groups a fatal signal ends
    CommandLimits limits_;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> drain_{0};
    std::string timed_out_;  // set by the relay before it ends
    bool finished_ = false;
    std::thread relay_;
};

}  // namespace tamo_features
