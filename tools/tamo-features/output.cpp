// SPDX-License-Identifier: Apache-2.0
#include "output.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace tamo_features {
namespace {

// Paths of the temporaries being written, for the signal handler: fixed
// storage and lock-free states only, so that the handler may read them.
// A slot is free (0), being filled (1) or holds a path (2); its path is
// written only between claiming a free slot and publishing it. One slot per
// worker and one for an archive are in use at a time.
constexpr int kFree = 0, kFilling = 1, kReady = 2;
constexpr std::size_t kSlots = 1040;
constexpr std::size_t kPathBytes = 4096;
static_assert(std::atomic<int>::is_always_lock_free);

struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathBytes];
};
Slot temporaries[kSlots];

// Returns the slot, or -1 when the table is full or the path too long (the
// file is then written all the same, only not removed on a signal).
int register_temporary(const std::string &path) {
    if (path.size() >= kPathBytes) return -1;
    for (std::size_t i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!temporaries[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
        temporaries[i].state.store(kReady);
        return static_cast<int>(i);
    }
    return -1;
}

void unregister_temporary(int slot) {
    if (slot >= 0) temporaries[slot].state.store(kFree);
}

extern "C" void remove_temporaries_and_die(int sig) {
    const int saved_errno = errno;
    for (Slot &s : temporaries)
        if (s.state.load() == kReady) ::unlink(s.path);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // Delivered with the default action once the handler returns and the
    // signal is unblocked.
    ::raise(sig);
    errno = saved_errno;
}

}  // namespace

void remove_temporaries_on_fatal_signals() {
    struct sigaction sa {};
    sa.sa_handler = remove_temporaries_and_die;
    sigfillset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A signal ignored by whoever started the tool (nohup) stays ignored.
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &sa, nullptr);
    }
}

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(target_, ec);
    if (!ec && !std::filesystem::is_regular_file(st) && !std::filesystem::is_directory(st)) {
        in_place_ = true;
        out_.open(target_, std::ios::binary);
        if (!out_) throw OutputError("cannot write " + target_.string() + ": " + std::strerror(errno));
        return;
    }
    static std::atomic<unsigned> counter{0};
    temp_ = target_;
    temp_.replace_filename("." + target_.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                           std::to_string(counter++));
    slot_ = register_temporary(temp_.string());
    out_.open(temp_, std::ios::binary | std::ios::trunc);
    if (!out_) {
        const int err = errno;
        unregister_temporary(slot_);
        throw OutputError("cannot write " + target_.string() + ": " + std::strerror(err));
    }
}

AtomicFile::~AtomicFile() {
    if (committed_ || in_place_) return;
    out_.close();
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
    unregister_temporary(slot_);
}

void AtomicFile::commit() {
    out_.flush();
    out_.close();
    if (!out_) throw OutputError("cannot write " + target_.string() + ": write error");
    if (in_place_) {
        committed_ = true;
        return;
    }
    std::error_code ec;
    std::filesystem::rename(temp_, target_, ec);
    if (ec) throw OutputError("cannot write " + target_.string() + ": " + ec.message());
    committed_ = true;
    unregister_temporary(slot_);
}

bool same_file(const std::filesystem::path &a, const std::filesystem::path &b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace tamo_features
