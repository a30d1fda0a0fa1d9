// SPDX-License-Identifier: Apache-2.0
// Output files written under a temporary name in the target's directory and
// renamed onto the target once complete, so a reader never sees half a file
// and a failed run (a full disk, a signal) leaves no partial output behind.
// The temporary is created with O_CREAT|O_EXCL|O_NOFOLLOW under a name with
// a random part that keeps within the directory's NAME_MAX, so nothing
// planted beside the target can receive the data. A target that is a device
// or a pipe (/dev/null, /dev/stdout, a FIFO) is written in place: renaming
// onto it would replace it. The temporaries are registered in a fixed table
// so that a fatal signal can remove them. A commit is durable: the file is
// flushed to the disk before the rename and its directory after it, so an
// output that exists survives a crash of the machine (unless
// set_durable_outputs(false), for scratch runs). A directory tree is
// written the same way: filled under a temporary name beside the target,
// then put in its place in one step.
#pragma once

#include <signal.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tamo::tool {

class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Buffered writes to a descriptor it does not own. Errors throw OutputError
// "cannot write NAME: no space left on device" (NAME as given, escaped).
class FdWriter {
public:
    FdWriter(int fd, std::string name);
    ~FdWriter();  // drops what is still buffered; what was queued is written
    FdWriter(const FdWriter &) = delete;
    FdWriter &operator=(const FdWriter &) = delete;

    void write(std::string_view bytes);
    void write(const void *data, std::size_t n) { write({static_cast<const char *>(data), n}); }
    void put(char c) {
        if (buf_.size() == buf_.capacity()) drain();
        buf_.push_back(c);
    }
    void flush();
    // Bytes written through this writer so far.
    std::uint64_t position() const { return written_ + buf_.size(); }
    // True when bytes already written can be rewritten in place: a regular
    // file not opened for appending.
    bool patchable() const { return patchable_; }
    // Rewrites BYTES at AT (a position() of the past); flushes first.
    void patch(std::uint64_t at, std::string_view bytes);
    // Patchable writers only: flushes (behind: queues), then skips N bytes
    // to be filled with write_at() (by any thread, while this writer goes on
    // after them); returns their position.
    std::uint64_t reserve(std::uint64_t n);
    // Writes BYTES at AT, inside a reserved range; safe from several threads
    // at once for ranges that do not overlap.
    void write_at(std::uint64_t at, std::string_view bytes);
    const std::string &name() const { return name_; }

    // Patchable writers only, for callers on several threads: from now on
    // every call queues its bytes, and the caller that finds nobody writing
    // writes what is queued, the others return at once: the system takes
    // the file's lock for each write, and callers no longer wait for it (or
    // spin on it) in turn. A caller that would take the queue past LIMIT
    // bytes waits for its turn and writes. flush() returns once all is
    // written and the descriptor's offset is past it, as without. A failed
    // write is thrown by the next call.
    void write_behind(std::size_t limit);

private:
    struct Behind;
    void drain(bool write = true);  // WRITE: behind, may write what is queued
    void write_through(std::string_view bytes);
    int write_at_now(std::uint64_t at, std::string_view bytes) const;  // 0 or errno
    int fd_;
    std::string name_;
    std::string buf_;
    std::uint64_t written_ = 0;
    off_t start_ = 0;  // the descriptor's offset when the writer began
    bool patchable_ = false;
    std::unique_ptr<Behind> behind_;
};

// TARGET without "." components, repeated slashes or a trailing slash:
// "out/", "./out" and "out//." all name out, and parent_path() of the
// result (empty for a bare name) is the directory that holds it, where a
// temporary renames onto it. ".." is kept: only the system resolves it
// right through links.
std::filesystem::path output_path(const std::filesystem::path &target);

class AtomicFile {
public:
    // Creates a new temporary beside TARGET (or opens a device or pipe
    // target as it is); throws OutputError naming TARGET, also when TARGET
    // is or names a directory ("out/"). UNNAMED: where the file system
    // allows, the temporary is a file without a name in TARGET's folder,
    // given TARGET's name at commit (or, when TARGET exists, a temporary
    // name renamed onto it): one change of the folder instead of two, for
    // many outputs written side by side into one folder, whose lock every
    // change takes; a killed run leaves no such file behind.
    explicit AtomicFile(std::filesystem::path target, bool unnamed = false);
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;
    ~AtomicFile();  // removes the temporary unless committed

    FdWriter &writer() { return *writer_; }
    // Flushes, syncs and closes the temporary, renames it onto the target
    // and syncs the directory.
    void commit();
    // The temporary's path (empty for a target written in place or an
    // unnamed temporary).
    const std::filesystem::path &temporary() const { return temp_; }

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool unnamed_ = false;  // fd_ is a file without a name until commit
    std::unique_ptr<FdWriter> writer_;
    bool committed_ = false;
    int slot_ = -1;  // in the table of temporaries, -1 when not registered
};

class AtomicDirectory {
public:
    // Creates a new, empty temporary directory beside TARGET (with or
    // without a trailing slash; a link to a directory is followed, and the
    // link stays); throws OutputError naming TARGET.
    explicit AtomicDirectory(const std::filesystem::path &target);
    AtomicDirectory(const AtomicDirectory &) = delete;
    AtomicDirectory &operator=(const AtomicDirectory &) = delete;
    ~AtomicDirectory();  // removes the temporary tree unless committed

    // The temporary directory, to be filled.
    const std::filesystem::path &path() const { return temp_; }
    // Gives the tree the mode of a new directory (0777 less the umask) and
    // puts it in TARGET's place. An existing directory TARGET is exchanged
    // with it in one step, so that readers see the old tree or the new one,
    // and the old one is then removed.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::string shown_;
    bool committed_ = false;
};

// Writes BYTES to TARGET through an AtomicFile.
void write_file_atomically(const std::filesystem::path &target, std::span<const std::uint8_t> bytes);

// The temporary name for a target named NAME in a directory whose names
// may be NAME_MAX bytes long: "." NAME ".tmp-" and six random characters,
// NAME cut short when the whole would be longer.
std::string temporary_name(std::string_view name, std::size_t name_max, std::string_view random6);

// Whether commits sync to the disk (default true); set once, before any output.
void set_durable_outputs(bool durable);

// Removes the temporaries a killed run left for TARGETS: in each target's
// directory, regular files named as temporary_name() names a temporary of
// that target. Returns how many were removed. A run writing one of the same
// targets at this moment would lose its temporary and fail (not silently).
std::size_t remove_stale_temporaries(const std::vector<std::filesystem::path> &targets);

// Process groups of commands the run started, which a fatal signal ends
// (SIGKILL) with the run: returns the slot (-1 when the table is full).
int register_process_group(pid_t group);
void unregister_process_group(int slot);

// Held while a command is started and its group registered, or a
// temporary created and registered: the fatal signals are blocked in this
// thread, and a handler running in another one waits for the registration,
// so that no signal between the two leaves the command running or the
// temporary behind. mask() is the thread's mask from before, for a child.
class RegistrationWindow {
  public:
    RegistrationWindow();
    ~RegistrationWindow();
    RegistrationWindow(const RegistrationWindow &) = delete;
    RegistrationWindow &operator=(const RegistrationWindow &) = delete;
    const sigset_t &mask() const { return old_; }

  private:
    sigset_t old_;
};

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove the
// registered temporaries, end the registered process groups and then die
// of the signal, with its exit status.
void remove_temporaries_on_fatal_signals();

}  // namespace tamo::tool
