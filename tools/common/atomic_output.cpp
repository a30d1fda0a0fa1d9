// SPDX-License-Identifier: Apache-2.0
#include "atomic_output.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "input_file.hpp"
#include "names.hpp"

namespace tamo::tool {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
constexpr std::size_t kSpareBuffers = 64;  // kept by a writer that writes behind
std::atomic<bool> durable{true};

// The directory's entry of a renamed file reaches the disk with the directory.
int sync_directory(const std::filesystem::path &dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = 0;
    // Some file systems cannot sync a directory (EINVAL): nothing more to do there.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
    ::close(fd);
    return err;
}

// Paths of the temporaries being written, for the signal handler: fixed
// storage and lock-free states only, so that the handler may read them.
// A slot is free (0), being filled (1) or holds a path (2); its path is
// written only between claiming a free slot and publishing it. One slot per
// worker and one for an archive are in use at a time. The paths' storage
// (4 MB) is allocated zeroed at the first temporary and only the slots in
// use are ever touched, so that starting the tool costs none of it.
constexpr int kFree = 0, kFilling = 1, kReady = 2;
constexpr std::size_t kSlots = 1040;
constexpr std::size_t kPathBytes = 4096;
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<char *>::is_always_lock_free);

std::atomic<int> slot_states[kSlots];
std::atomic<char *> slot_paths{nullptr};  // kSlots paths of kPathBytes

char *path_storage() {
    static char *const storage = [] {
        auto *p = static_cast<char *>(std::calloc(kSlots, kPathBytes));
        slot_paths.store(p);
        return p;
    }();
    return storage;
}

// Returns the slot, or -1 when the table is full or the path too long (the
// file is then written all the same, only not removed on a signal).
int register_temporary(const std::string &path) {
    char *paths = path_storage();
    if (!paths || path.size() >= kPathBytes) return -1;
    for (std::size_t i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!slot_states[i].compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(paths + i * kPathBytes, path.c_str(), path.size() + 1);
        slot_states[i].store(kReady);
        return static_cast<int>(i);
    }
    return -1;
}

void unregister_temporary(int slot) {
    if (slot >= 0) slot_states[slot].store(kFree);
}

std::atomic<pid_t> process_groups[kSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free);
// Commands being started and temporaries being created, not registered yet.
std::atomic<int> registering{0};
// Set by the handler before it waits for the registrations under way: a
// thread that enters a window after the handler has stopped waiting sees it
// and creates nothing (the two seq_cst accesses on each side make one of
// them see the other's).
std::atomic<bool> dying{false};

extern "C" void remove_temporaries_and_die(int sig) {
    const int saved_errno = errno;
    dying.store(true);
    // A thread starting a command or creating a temporary has these
    // signals blocked and registers it in a moment.
    while (registering.load() > 0) {
    }
    if (const char *paths = slot_paths.load())
        for (std::size_t i = 0; i < kSlots; ++i)
            if (slot_states[i].load() == kReady) ::unlink(paths + i * kPathBytes);
    for (std::atomic<pid_t> &g : process_groups)
        if (const pid_t pg = g.load(); pg > 0) ::kill(-pg, SIGKILL);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // Delivered with the default action once the handler returns and the
    // signal is unblocked.
    ::raise(sig);
    errno = saved_errno;
}

OutputError write_error(const std::string &name, int err) {
    return OutputError("cannot write " + escape_for_message(name) + ": " + error_text(err));
}

// Six characters of [a-z0-9] from the kernel's random source.
std::string random6() {
    unsigned char raw[6];
    std::size_t got = 0;
    while (got < sizeof raw) {
        const ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw OutputError(std::string("no random source: ") + error_text(errno));
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(6, 'a');
    for (std::size_t i = 0; i < 6; ++i) s[i] = kChars[raw[i] % 36];
    return s;
}

// The descriptor of this process that TARGET names (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N, or a link leading to one), or -1. Such a
// name is written through the open descriptor itself: reopening it would
// lose O_APPEND and the offset, and renaming onto it would replace the
// system's /dev/stdout link with a regular file.
int descriptor_named(const std::filesystem::path &target) {
    std::filesystem::path p = target;
    for (int hop = 0; hop < 16; ++hop) {
        const std::string s = p.lexically_normal().string();
        if (s == "/dev/stdin") return 0;
        if (s == "/dev/stdout") return 1;
        if (s == "/dev/stderr") return 2;
        for (const std::string &prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                          "/proc/" + std::to_string(::getpid()) + "/fd/"}) {
            if (s.size() <= prefix.size() || s.size() > prefix.size() + 9 ||
                s.compare(0, prefix.size(), prefix))
                continue;
            const std::string digits = s.substr(prefix.size());
            if (digits.find_first_not_of("0123456789") == std::string::npos) return std::stoi(digits);
        }
        std::error_code ec;
        if (!std::filesystem::is_symlink(p, ec)) return -1;
        const std::filesystem::path next = std::filesystem::read_symlink(p, ec);
        if (ec) return -1;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return -1;
}

// The last component is "." or "..", or the name ends in a slash: it can
// only be a directory.
bool names_a_directory(const std::filesystem::path &target) {
    if (target.empty()) return false;
    const std::filesystem::path last = target.filename();
    return last.empty() || last == "." || last == "..";
}

// TARGET, or where it leads when it is a link (which then stays a link).
std::filesystem::path followed(const std::filesystem::path &target) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(target, ec)) return target;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec);
    return ec ? target : resolved;
}

// A new entry under a temporary name beside TARGET (normalised by
// output_path): CREATE(path) makes it exclusively and returns false with
// errno set on failure; a name already taken (EEXIST) is drawn again.
// Throws OutputError naming SHOWN.
template <typename Create>
std::filesystem::path create_temporary(const std::filesystem::path &target, const std::string &shown,
                                       Create create) {
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    const long pc = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    const std::size_t name_max = pc > 0 ? static_cast<std::size_t>(pc) : NAME_MAX;
    const std::string name = target.filename().string();
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path temp = dir / temporary_name(name, name_max, random6());
        if (create(temp.c_str())) return temp;
        if (errno != EEXIST || attempt == 100) throw write_error(shown, errno);
    }
}

}  // namespace

std::filesystem::path output_path(const std::filesystem::path &target) {
    std::filesystem::path out = target.root_path();
    for (const std::filesystem::path &part : target.relative_path())
        if (!part.empty() && part != ".") out /= part;
    return out;
}

// The queue of a writer whose callers write for each other: a caller
// queues its piece, and whichever caller finds nobody writing writes what
// is queued (its own pieces and others'), in the order queued; the others
// go on with their work. Only a caller that would take the queue past its
// limit waits for its turn to write.
struct FdWriter::Behind {
    struct Piece {
        std::uint64_t at;
        std::string bytes;
        bool buffer = false;  // a writer's buffer: kept for reuse
    };
    std::mutex m;  // the queue, the spare buffers and the error
    std::deque<Piece> queue;
    std::vector<std::string> spare;  // buffers written, for the writer to fill again
    std::size_t queued = 0, limit = 0;
    int error = 0;  // errno of the first failed write; later pieces are dropped
    std::mutex turn;  // held by the caller writing

    // Queues BYTES at AT and, with WRITE, writes what is queued if nobody
    // is writing; throws the error of an earlier write.
    void put(const FdWriter &w, std::uint64_t at, std::string &&bytes, bool write = true,
             bool buffer = false) {
        bool full;
        {
            const std::lock_guard lock(m);
            if (error) throw write_error(w.name_, error);
            queued += bytes.size();
            queue.push_back({at, std::move(bytes), buffer});
            full = queued > limit;
        }
        if (write) write_queued(w, full);
    }
    // Writes what is queued, taking turns: WAIT for the turn, or leave it
    // to whoever has it.
    void write_queued(const FdWriter &w, bool wait) {
        for (;;) {
            std::unique_lock mine(turn, std::defer_lock);
            if (wait)
                mine.lock();
            else if (!mine.try_lock())
                return;
            std::deque<Piece> batch;
            {
                const std::lock_guard lock(m);
                batch.swap(queue);
            }
            int err = 0;
            std::size_t done = 0;
            for (Piece &p : batch) {
                if (!err) err = w.write_at_now(p.at, p.bytes);
                done += p.bytes.size();
            }
            bool more;
            {
                const std::lock_guard lock(m);
                for (Piece &p : batch)
                    if (p.buffer && spare.size() < kSpareBuffers) {
                        p.bytes.clear();
                        spare.push_back(std::move(p.bytes));
                    }
                queued -= done;
                if (err && !error) error = err;
                if (error) {
                    for (const Piece &q : queue) queued -= q.bytes.size();
                    queue.clear();
                }
                more = !queue.empty();
            }
            mine.unlock();
            batch.clear();  // freed with no lock held
            // Pieces queued while this caller wrote, by callers that left
            // them to it: written now unless another caller took the turn.
            if (!more) return;
            wait = false;
        }
    }
    // An empty buffer of kBufferBytes: a spare one, or a new one.
    std::string buffer() {
        {
            const std::lock_guard lock(m);
            if (!spare.empty()) {
                std::string b = std::move(spare.back());
                spare.pop_back();
                return b;
            }
        }
        std::string b;
        b.reserve(kBufferBytes);
        return b;
    }
    // Writes everything queued; throws the error of any write.
    void write_all(const FdWriter &w) {
        write_queued(w, true);
        const std::lock_guard lock(m);
        if (error) throw write_error(w.name_, error);
    }
};

FdWriter::FdWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
    buf_.reserve(kBufferBytes);
    struct stat st {};
    const int flags = ::fcntl(fd_, F_GETFL);
    start_ = ::lseek(fd_, 0, SEEK_CUR);
    patchable_ =
        ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && !(flags & O_APPEND) && start_ >= 0;
}

FdWriter::~FdWriter() {
    if (!behind_) return;
    try {
        behind_->write_all(*this);
    } catch (const OutputError &) {
        // Reported by flush() to a caller that asks; a destroyed writer's file is incomplete either way.
    }
    ::lseek(fd_, start_ + static_cast<off_t>(written_), SEEK_SET);
}

void FdWriter::write_behind(std::size_t limit) {
    if (!patchable_ || behind_) return;
    drain();
    behind_ = std::make_unique<Behind>();
    behind_->limit = std::max<std::size_t>(limit, 1);
}

void FdWriter::write_through(std::string_view bytes) {
    if (behind_) {
        const std::uint64_t at = written_;
        written_ += bytes.size();
        behind_->put(*this, at, std::string(bytes));
        return;
    }
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw write_error(name_, errno);
        at += static_cast<std::size_t>(n);
    }
    written_ += bytes.size();
}

void FdWriter::drain(bool write) {
    if (behind_ && !buf_.empty()) {
        // The full buffer goes to the queue as it is; a new one takes its place.
        std::string full = std::exchange(buf_, behind_->buffer());
        const std::uint64_t at = written_;
        written_ += full.size();
        behind_->put(*this, at, std::move(full), write, true);
        return;
    }
    const std::string_view held = buf_;
    try {
        write_through(held);
    } catch (...) {
        buf_.clear();
        throw;
    }
    buf_.clear();
}

void FdWriter::write(std::string_view bytes) {
    if (buf_.size() + bytes.size() > buf_.capacity()) {
        drain();
        if (bytes.size() >= buf_.capacity()) {
            write_through(bytes);  // large pieces go straight through
            return;
        }
    }
    buf_.append(bytes);
}

void FdWriter::flush() {
    drain();
    if (!behind_) return;
    behind_->write_all(*this);
    if (::lseek(fd_, start_ + static_cast<off_t>(written_), SEEK_SET) < 0) throw write_error(name_, errno);
}

std::uint64_t FdWriter::reserve(std::uint64_t n) {
    // Callers reserve with a lock held: what is buffered is queued, and
    // written by the next call that writes.
    drain(false);
    const std::uint64_t at = position();
    if (!behind_ && n > 0 && ::lseek(fd_, static_cast<off_t>(n), SEEK_CUR) < 0) throw write_error(name_, errno);
    written_ += n;
    return at;
}

int FdWriter::write_at_now(std::uint64_t at, std::string_view bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd_, bytes.data() + done, bytes.size() - done, start_ + static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

void FdWriter::write_at(std::uint64_t at, std::string_view bytes) {
    if (!behind_) {
        if (const int err = write_at_now(at, bytes)) throw write_error(name_, err);
        return;
    }
    // Copied into the writer's buffers, which are used again: memory
    // allocated by one thread and freed by another would take the heap's
    // lock of the first.
    for (std::size_t done = 0; done < bytes.size(); done += kBufferBytes) {
        std::string b = behind_->buffer();
        b.assign(bytes.substr(done, kBufferBytes));
        behind_->put(*this, at + done, std::move(b), true, true);
    }
}

void FdWriter::patch(std::uint64_t at, std::string_view bytes) {
    drain();
    write_at(at, bytes);
}

std::string temporary_name(std::string_view name, std::size_t name_max, std::string_view random) {
    const std::string suffix = ".tmp-" + std::string(random);
    std::size_t keep = name.size();
    if (1 + keep + suffix.size() > name_max)
        keep = name_max > 1 + suffix.size() ? name_max - 1 - suffix.size() : 0;
    // Never end the kept part inside a UTF-8 sequence.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return "." + std::string(name.substr(0, keep)) + suffix;
}

namespace {

// Files without a name can be given one through /proc/self/fd (linkat
// with AT_EMPTY_PATH needs a capability); checked once.
bool can_name_unnamed_files() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// Gives the unnamed file FD the name PATH; false with errno set on failure.
bool name_unnamed(int fd, const char *path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target, bool unnamed) : target_(std::move(target)) {
    const std::string shown = target_.string();
    if (const int named = descriptor_named(target_); named >= 0) {
        fd_ = ::fcntl(named, F_DUPFD_CLOEXEC, 3);
        if (fd_ < 0) throw write_error(shown, errno);
        writer_ = std::make_unique<FdWriter>(fd_, shown);
        return;
    }
    if (names_a_directory(target_))
        throw OutputError("cannot write " + escape_for_message(shown) + ": names a directory");
    // A link to a file: the file is replaced, and the link stays a link.
    target_ = followed(output_path(target_));
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw OutputError("cannot write " + escape_for_message(shown) + ": is a directory");
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe: written in place. O_NONBLOCK so that a FIFO
        // without a reader fails (ENXIO) instead of blocking.
        // A FIFO's reader may still be starting: wait for it a bounded time.
        for (int waited = 0;; waited += 10) {
            fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (fd_ >= 0 || errno != ENXIO || waited >= kSpecialInputWaitMs) break;
            ::usleep(10000);
        }
        if (fd_ < 0) {
            if (errno == ENXIO)
                throw OutputError("cannot write " + escape_for_message(shown) + ": no reader on the FIFO");
            throw write_error(shown, errno);
        }
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
        writer_ = std::make_unique<FdWriter>(fd_, shown);
        return;
    }
    if (unnamed && can_name_unnamed_files()) {
        const std::filesystem::path dir = target_.has_parent_path() ? target_.parent_path() : ".";
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            unnamed_ = true;
            writer_ = std::make_unique<FdWriter>(fd_, shown);
            return;
        }
        // A file system without unnamed files (EOPNOTSUPP, EISDIR): a named temporary.
    }
    const RegistrationWindow window;
    temp_ = create_temporary(target_, shown, [this](const char *path) {
        fd_ = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        return fd_ >= 0;
    });
    slot_ = register_temporary(temp_.string());
    writer_ = std::make_unique<FdWriter>(fd_, shown);
}

AtomicFile::~AtomicFile() {
    writer_.reset();
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
    unregister_temporary(slot_);
}

void AtomicFile::commit() {
    writer_->flush();
    const bool sync = durable.load() && (!temp_.empty() || unnamed_);
    if (sync && ::fsync(fd_) != 0) throw write_error(target_.string(), errno);
    if (unnamed_ && !name_unnamed(fd_, target_.c_str())) {
        if (errno != EEXIST) throw write_error(target_.string(), errno);
        // The target exists: a temporary name first, renamed onto it below.
        const RegistrationWindow window;
        temp_ = create_temporary(target_, target_.string(),
                                 [this](const char *path) { return name_unnamed(fd_, path); });
        slot_ = register_temporary(temp_.string());
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw write_error(target_.string(), errno);
    if (!temp_.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0)
        throw write_error(target_.string(), errno);
    committed_ = true;
    if (sync) {
        const std::filesystem::path dir = !temp_.empty()       ? temp_.parent_path()
                                          : target_.has_parent_path() ? target_.parent_path()
                                                                      : ".";
        if (const int err = sync_directory(dir); err != 0) throw write_error(target_.string(), err);
    }
}

void set_durable_outputs(bool d) { durable.store(d); }

int register_process_group(pid_t group) {
    for (std::size_t i = 0; i < kSlots; ++i) {
        pid_t expected = 0;
        if (process_groups[i].compare_exchange_strong(expected, group)) return static_cast<int>(i);
    }
    return -1;
}

void unregister_process_group(int slot) {
    if (slot >= 0) process_groups[slot].store(0);
}

RegistrationWindow::RegistrationWindow() {
    sigset_t fatal;
    sigemptyset(&fatal);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&fatal, sig);
    ::pthread_sigmask(SIG_BLOCK, &fatal, &old_);
    registering.fetch_add(1);
    if (dying.load()) {
        // The handler may have passed its wait already: nothing is created
        // or started, and this thread waits, its signals blocked, for the
        // process to end.
        registering.fetch_sub(1);
        for (;;) ::pause();
    }
}

RegistrationWindow::~RegistrationWindow() {
    registering.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

std::size_t remove_stale_temporaries(const std::vector<std::filesystem::path> &targets) {
    // By folder: a -d run has many targets in few folders.
    std::map<std::string, std::set<std::string>> by_dir;
    for (const std::filesystem::path &t : targets) {
        const std::string &s = t.native();
        const std::size_t slash = s.rfind('/');
        by_dir[slash == std::string::npos ? "." : slash == 0 ? "/" : s.substr(0, slash)].insert(
            slash == std::string::npos ? s : s.substr(slash + 1));
    }
    std::size_t removed = 0;
    for (const auto &[dir, names] : by_dir) {
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(dir, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            const std::string n = it->path().filename().string();
            // "." NAME ".tmp-" and six of [a-z0-9].
            constexpr std::size_t kTail = 11;
            if (n.size() < 1 + kTail || n[0] != '.' || n.compare(n.size() - kTail, 5, ".tmp-") != 0) continue;
            if (n.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", n.size() - 6) !=
                std::string::npos)
                continue;
            const std::string name = n.substr(1, n.size() - 1 - kTail);
            // A long name was cut short to fit: its kept part is a prefix of the target's.
            const auto at = names.lower_bound(name);
            const bool ours =
                at != names.end() && (*at == name || (at->starts_with(name) && n.size() >= 200));
            std::error_code e;
            if (ours && it->symlink_status(e).type() == std::filesystem::file_type::regular &&
                ::unlink(it->path().c_str()) == 0)
                ++removed;
        }
    }
    return removed;
}

AtomicDirectory::AtomicDirectory(const std::filesystem::path &target)
    : target_(output_path(target)), shown_(target.string()) {
    if (!target_.has_filename() || target_.filename() == "..")
        throw OutputError("cannot write " + escape_for_message(shown_) + ": names no directory of its own");
    target_ = followed(target_);
    // Private while it is filled; commit() gives it its final mode.
    temp_ = create_temporary(target_, shown_, [](const char *path) { return ::mkdir(path, 0700) == 0; });
}

AtomicDirectory::~AtomicDirectory() {
    std::error_code ec;
    if (!committed_) std::filesystem::remove_all(temp_, ec);
}

void AtomicDirectory::commit() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(temp_.c_str(), 0777 & ~mask) != 0) throw write_error(shown_, errno);
    struct stat st {};
    const bool replacing = ::lstat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // The tree's new name reaches the disk with the folder that holds it.
    const auto sync_parent = [&] {
        if (!durable.load()) return;
        const std::filesystem::path parent = target_.has_parent_path() ? target_.parent_path() : ".";
        if (const int err = sync_directory(parent); err != 0) throw write_error(shown_, err);
    };
    if (!replacing) {
        if (::rename(temp_.c_str(), target_.c_str()) != 0) throw write_error(shown_, errno);
        committed_ = true;
        sync_parent();
        return;
    }
    // The old tree takes the temporary's name, and goes with it.
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) throw write_error(shown_, errno);
        // A file system without the exchange: move the old tree aside
        // first, and back should the new one not take its place.
        const std::filesystem::path old = create_temporary(target_, shown_, [this](const char *path) {
            if (::renameat2(AT_FDCWD, target_.c_str(), AT_FDCWD, path, RENAME_NOREPLACE) == 0) return true;
            // Without RENAME_NOREPLACE either, a plain rename onto the
            // random name can only replace an empty directory.
            return (errno == EINVAL || errno == ENOSYS) && ::rename(target_.c_str(), path) == 0;
        });
        if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            const int err = errno;
            ::rename(old.c_str(), target_.c_str());
            throw write_error(shown_, err);
        }
        temp_ = old;
    }
    committed_ = true;
    sync_parent();
    std::error_code ec;
    std::filesystem::remove_all(temp_, ec);
    if (ec)
        throw OutputError("wrote " + escape_for_message(shown_) + " but cannot remove the older tree " +
                          escape_for_message(temp_.string()) + ": " + ec.message());
}

void write_file_atomically(const std::filesystem::path &target, std::span<const std::uint8_t> bytes) {
    AtomicFile f(target);
    f.writer().write(bytes.data(), bytes.size());
    f.commit();
}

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

}  // namespace tamo::tool
