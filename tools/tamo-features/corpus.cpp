// SPDX-License-Identifier: Apache-2.0
#include "corpus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>
#include <utility>

#include "atomic_output.hpp"
#include "audio_stream.hpp"
#include "input_file.hpp"
#include "names.hpp"

// Turns list files into entries, checks and derives the names used for outputs, splits a corpus
// into shards, and runs commands whose output is read as audio. Both list readers share
// for_each_line, and a bad line throws ListError, so a caller gets the whole list or nothing. A
// CommandOutput is used in order: construct it, optionally wait for output, read from path(), then
// call finish() to learn how the command ended.
extern char **environ;

namespace tamo_features {
namespace {

// A fixed ASCII set, so parsing does not change with the locale.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
// Takes an unsigned char on purpose: as a signed char, UTF-8 bytes from 0x80 up would be negative
// and count as control bytes.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Returns a view into the caller's text, valid only as long as that text; an all-blank line gives
// an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Reads FILE line by line ("-": standard input), calling LINE(text, number).
// A list is opened as inputs are: a FIFO without a writer fails after a
// short wait instead of holding the run.
template <typename F>
void for_each_line(const std::string &file, F &&line) {
    const auto fail = [&](const std::string &why) {
        return ListError(tamo::tool::escape_for_message(file) + ": cannot read the list: " + why);
    };
    int fd = STDIN_FILENO;
    if (file != "-") {
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec) && std::filesystem::file_size(file, ec) == 0 && !ec)
            return;  // an empty list
        try {
            fd = tamo::tool::open_input(file);
        } catch (const tamo::tool::InputError &e) {
            throw fail(e.what());
        }
    }
    struct Closer {
        int fd;
        ~Closer() {
            if (fd != STDIN_FILENO) ::close(fd);
        }
    } closer{fd};
    std::string text, pending;
    char buf[1 << 16];
    std::size_t n = 1;
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw fail(tamo::tool::error_text(errno));
        if (got == 0) break;
        pending.append(buf, static_cast<std::size_t>(got));
        std::size_t at = 0;
        for (std::size_t nl; (nl = pending.find('\n', at)) != std::string::npos; at = nl + 1) {
            text.assign(pending, at, nl - at);
            line(text, n++);
        }
        pending.erase(0, at);
    }
    if (!pending.empty()) line(pending, n);
}

std::string where(const std::string &file, std::size_t line) {
    return (file == "-" ? std::string("standard input") : tamo::tool::escape_for_message(file)) + ":" +
           std::to_string(line) + ": ";
}

}  // namespace

std::vector<ListEntry> read_path_list(const std::string &file) {
    std::vector<ListEntry> entries;
    for_each_line(file, [&](std::string &text, std::size_t n) {
        if (!text.empty() && text.back() == '\r') text.pop_back();  // a list written on Windows
        if (text.empty()) return;
        // System calls take paths as C strings and would silently stop at the NUL.
        if (text.find('\0') != std::string::npos) throw ListError(where(file, n) + "a NUL byte in the path");
        entries.push_back({"", text, false, n});
    });
    return entries;
}

std::vector<ListEntry> read_scp(const std::string &file) {
    std::vector<ListEntry> entries;
    std::set<std::string, std::less<>> seen;
    for_each_line(file, [&](const std::string &text, std::size_t n) {
        // The views below point into the line buffer, which the next line overwrites, so the entry
        // stores copies.
        const std::string_view line = trim(text);
        if (line.empty()) return;
        std::size_t end = 0;
        while (end < line.size() && !is_blank(line[end])) ++end;
        const std::string_view id = line.substr(0, end);
        const std::string_view rest = trim(line.substr(end));
        if (rest.empty())
            throw ListError(where(file, n) + "expected \"utterance-id path\" or \"utterance-id command |\"");
        if (const std::string why = check_utterance_id(id); !why.empty())
            throw ListError(where(file, n) + "utterance id " + tamo::tool::escape_for_message(id) + ": " +
                            why);
        if (line.find('\0') != std::string_view::npos)
            throw ListError(where(file, n) + "a NUL byte in the line");
        ListEntry e{std::string(id), std::string(rest), false, n};
        // "utt1 cat a.wav |" becomes a command entry with the source "cat a.wav".
        if (rest.back() == '|') {
            e.command = true;
            e.source = std::string(trim(rest.substr(0, rest.size() - 1)));
            if (e.source.empty()) throw ListError(where(file, n) + "an empty command before '|'");
        }
        if (!seen.insert(e.id).second)
            throw ListError(where(file, n) + "duplicate utterance id " +
                            tamo::tool::escape_for_message(e.id));
        entries.push_back(std::move(e));
    });
    return entries;
}

bool reads_standard_input(std::string_view path) {
    return path == "-" || path == "/dev/stdin" || path == "/dev/fd/0" || path == "/proc/self/fd/0";
}

void StandardInputClaim::claim(const std::string &where) {
    if (!first_.empty())
        throw ListError(where + ": reads standard input, which " + first_ +
                        " reads already (standard input can be read by one input only)");
    first_ = where;
}

std::string StandardInputClaim::place(const std::string &file, std::size_t line) {
    std::string w = tamo_features::where(file, line);
    return w.substr(0, w.size() - 2);  // without the ": "
}

std::string check_utterance_id(std::string_view id) {
    if (id.empty()) return "empty";
    if (id == "." || id == "..") return "not a name (. or ..)";
    // Blanks are tested before control bytes, so a tab is reported as a blank although it is both.
    for (const char c : id) {
        if (c == '/') return "contains '/' (an id is one file name)";
        if (is_blank(c)) return "contains a blank";
        if (is_control(static_cast<unsigned char>(c))) return "contains a control byte";
    }
    return {};
}

std::string key_for_path(const std::filesystem::path &relative) {
    // Only the last extension goes: "a/b.c.wav" gives "a-b.c". Keys are not unique by themselves,
    // as "a/x.wav" and "a-x.wav" both give "a-x".
    std::string key = std::filesystem::path(relative).replace_extension().generic_string();
    for (char &c : key) {
        if (c == '/')
            c = '-';
        else if (is_blank(c) || is_control(static_cast<unsigned char>(c)))
            c = '_';
    }
    // A name that is only dots would be "." or ".." as a file name.
    if (key.empty() || key.find_first_not_of('.') == std::string::npos) key.insert(0, "_");
    return key;
}

std::optional<Shard> parse_shard(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    Shard s;
    const auto number = [](std::string_view t, unsigned &v) {
        // The whole part must be digits that fit: "1/2/3" fails because "2/3" is not used up, and
        // signs, blanks and overflow fail too.
        const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        return !t.empty() && ec == std::errc() && p == t.data() + t.size();
    };
    if (!number(text.substr(0, slash), s.index) || !number(text.substr(slash + 1), s.count))
        return std::nullopt;
    if (s.count == 0 || s.index >= s.count) return std::nullopt;
    return s;
}

Range shard_range(std::size_t total, Shard s) {
    // Boundaries at floor(K * total / N), monotonic in K, 0 for K = 0 and
    // total for K = N; split as q * K + r * K / N (total = q * N + r) so that
    // no product exceeds 64 bits (r * K < N * N < 2^64).
    const std::uint64_t q = total / s.count, r = total % s.count;
    const auto bound = [&](unsigned k) { return static_cast<std::size_t>(q * k + r * k / s.count); };
    return {bound(s.index), bound(s.index + 1)};
}

namespace {

std::string seconds_text(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", s);
    return buf;
}

}  // namespace

CommandOutput::CommandOutput(const std::string &command, CommandLimits limits) : limits_(limits) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        const int err = errno;
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(err));
    }
    in_ = in[0];
    out_read_ = out[0];
    out_write_ = out[1];
    // The relay never blocks on the reader: it must keep watching the clock.
    ::fcntl(out_write_, F_SETFL, ::fcntl(out_write_, F_GETFL) | O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto standard output clears close-on-exec on the copy only.
    posix_spawn_file_actions_adddup2(&actions, in[1], STDOUT_FILENO);
    // Standard input belongs to the run (an input "-"), never to a command
    // that would take part of it.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The command starts with SIGPIPE at its default action, whatever ours is,
    // so that it stops when the reader gives up on its output; in a group of
    // its own, so that it can be ended with everything it started.
    sigset_t dfl;
    sigemptyset(&dfl);
    sigaddset(&dfl, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &dfl);
    posix_spawnattr_setpgroup(&attr, 0);
    const char *argv[] = {"sh", "-c", command.c_str(), nullptr};
    int rc;
    {
        // A fatal signal between the start and the registration would leave
        // the command running after the run.
        const tamo::tool::RegistrationWindow window;
        posix_spawnattr_setsigmask(&attr, &window.mask());
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
        rc = ::posix_spawn(&pid_, "/bin/sh", &actions, &attr, const_cast<char *const *>(argv), environ);
        if (rc == 0) slot_ = tamo::tool::register_process_group(pid_);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[1]);
    if (rc != 0) {
        for (int *fd : {&in_, &out_read_, &out_write_}) ::close(std::exchange(*fd, -1));
        pid_ = -1;
        finished_ = true;
        throw std::runtime_error(std::string("cannot run /bin/sh: ") + std::strerror(rc));
    }
    path_ = "/dev/fd/" + std::to_string(out_read_);
    relay_ = std::thread([this] { relay(); });
}

CommandOutput::~CommandOutput() {
    if (!finished_) finish(0, false);
}

void CommandOutput::wait_for_output() const {
    pollfd p{out_read_, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {}
}

void CommandOutput::end_group() {
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

void CommandOutput::relay() {
    // A reader that went away makes write fail with EPIPE; the signal stays
    // blocked in this thread.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    using Clock = std::chrono::steady_clock;
    constexpr int kTickMs = 50;
    auto last = Clock::now();
    bool any = false, draining = false;
    std::size_t drained = 0, have = 0, sent = 0;
    std::vector<char> buf(std::size_t{1} << 16);
    const auto stop_forwarding = [&] {
        draining = true;
        have = sent = 0;
        if (out_write_ >= 0) ::close(std::exchange(out_write_, -1));
    };
    for (;;) {
        if (!draining && stop_.load()) stop_forwarding();
        if (sent < have) {
            // Waiting for the reader is not the command's idleness.
            last = Clock::now();
            pollfd p{out_write_, POLLOUT, 0};
            if (::poll(&p, 1, kTickMs) <= 0) continue;
            const ssize_t n = ::write(out_write_, buf.data() + sent, have - sent);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                stop_forwarding();  // the reader is gone
            continue;
        }
        pollfd p{in_, POLLIN, 0};
        const int rc = ::poll(&p, 1, kTickMs);
        if (rc < 0 && errno == EINTR) continue;
        if (rc == 0) {
            const double limit = any ? limits_.idle_seconds : limits_.first_byte_seconds;
            if (std::chrono::duration<double>(Clock::now() - last).count() < limit) continue;
            timed_out_ = !any ? "wrote nothing in " + seconds_text(limit) + " (--command-timeout)"
                         : draining
                             ? "kept its output open " + seconds_text(limit) +
                                   " after the audio without writing (--command-idle-timeout)"
                             : "wrote nothing for " + seconds_text(limit) + " (--command-idle-timeout)";
            end_group();
            break;
        }
        const ssize_t n = ::read(in_, buf.data(), buf.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;  // the end of its output
        // A WAV header whose lengths were never filled in: read to the end.
        if (!any)
            tamo::tool::patch_unclosed_wav(
                {reinterpret_cast<unsigned char *>(buf.data()), static_cast<std::size_t>(n)});
        any = true;
        last = Clock::now();
        if (draining) {
            drained += static_cast<std::size_t>(n);
            if (drained > drain_.load()) break;  // more than a trailing chunk: it ends on SIGPIPE
            continue;
        }
        have = static_cast<std::size_t>(n);
        sent = 0;
    }
    ::close(std::exchange(in_, -1));
    if (out_write_ >= 0) ::close(std::exchange(out_write_, -1));
}

std::string CommandOutput::finish(std::size_t drain, bool done) {
    if (finished_) return {};
    finished_ = true;
    drain_.store(drain);
    stop_.store(true);
    if (!done) end_group();
    if (out_read_ >= 0) ::close(std::exchange(out_read_, -1));
    if (relay_.joinable()) relay_.join();
    // A command that closed its output but goes on running is bounded by the idle limit too.
    int status = 0;
    pid_t r = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(limits_.idle_seconds);
    std::string late;
    for (;;) {
        r = ::waitpid(pid_, &status, WNOHANG);
        if (r < 0 && errno == EINTR) continue;
        if (r != 0) break;
        if (std::chrono::steady_clock::now() > deadline) {
            late = "did not exit " + seconds_text(limits_.idle_seconds) +
                   " after closing its output (--command-idle-timeout)";
            end_group();
            while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {}
            break;
        }
        ::usleep(2000);
    }
    tamo::tool::unregister_process_group(slot_);
    pid_ = -1;
    if (!timed_out_.empty()) return timed_out_;
    if (!late.empty()) return late;
    if (r < 0) return std::string("cannot wait for the command: ") + std::strerror(errno);
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0 ? std::string()
                                        : "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "ended abnormally";
}

}  // namespace tamo_features
