// SPDX-License-Identifier: Apache-2.0
#include "corpus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>

#include "input_file.hpp"
#include "names.hpp"

extern char **environ;

namespace tamo_features {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Reads FILE line by line ("-": standard input), calling LINE(text, number).
template <typename F>
void for_each_line(const std::string &file, F &&line) {
    std::ifstream in;
    std::istream *is = &std::cin;
    if (file != "-") {
        in.open(file, std::ios::binary);
        if (!in)
            throw ListError(tamo::tool::escape_for_message(file) +
                            ": cannot read the list: " + tamo::tool::error_text(errno));
        is = &in;
    }
    std::string text;
    for (std::size_t n = 1; std::getline(*is, text); ++n) line(text, n);
    if (is->bad())
        throw ListError(tamo::tool::escape_for_message(file) + ": cannot read the list: read error");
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
        if (text.find('\0') != std::string::npos) throw ListError(where(file, n) + "a NUL byte in the path");
        entries.push_back({"", text, false, n});
    });
    return entries;
}

std::vector<ListEntry> read_scp(const std::string &file) {
    std::vector<ListEntry> entries;
    std::set<std::string, std::less<>> seen;
    for_each_line(file, [&](const std::string &text, std::size_t n) {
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
    for (const char c : id) {
        if (c == '/') return "contains '/' (an id is one file name)";
        if (is_blank(c)) return "contains a blank";
        if (is_control(static_cast<unsigned char>(c))) return "contains a control byte";
    }
    return {};
}

std::string key_for_path(const std::filesystem::path &relative) {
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

CommandOutput::CommandOutput(const std::string &command) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto standard output clears close-on-exec on the copy only.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // Standard input belongs to the run (an input "-"), never to a command
    // that would take part of it.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The command starts with SIGPIPE at its default action, whatever ours is,
    // so that it stops when the reader gives up on its output.
    sigset_t dfl;
    sigemptyset(&dfl);
    sigaddset(&dfl, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &dfl);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    const char *argv[] = {"sh", "-c", command.c_str(), nullptr};
    const int rc = ::posix_spawn(&pid_, "/bin/sh", &actions, &attr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        pid_ = -1;
        throw std::runtime_error(std::string("cannot run /bin/sh: ") + std::strerror(rc));
    }
    fd_ = fds[0];
    path_ = "/dev/fd/" + std::to_string(fd_);
}

CommandOutput::~CommandOutput() { finish(); }

void CommandOutput::wait_for_output() const {
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {}
}

std::string CommandOutput::finish(std::size_t drain) {
    char buf[16384];
    for (std::size_t left = drain; fd_ >= 0 && left > 0;) {
        const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        left -= static_cast<std::size_t>(n);
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pid_ < 0) return {};
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {}
    pid_ = -1;
    if (r < 0) return std::string("cannot wait for the command: ") + std::strerror(errno);
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0 ? std::string()
                                        : "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "ended abnormally";
}

}  // namespace tamo_features
