// SPDX-License-Identifier: Apache-2.0
#include "input_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tamo::tool {

// Opens an input so that neither the open nor the wait for its first data can hang, then returns a
// descriptor whose reads block as usual; failures become InputError, with errno put in words by
// the first function.
std::string error_text(int err) {
    std::string s = std::strerror(err);
    // A capital followed by another capital stays, so a leading acronym keeps its case.
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z'))
        s[0] = static_cast<char>(s[0] - 'A' + 'a');
    return s;
}

int open_input(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw InputError(errno == ENOENT ? "no such file" : error_text(errno));
    // Closes the descriptor on each throw below; keep is set only once nothing more can fail.
    struct Guard {
        int fd;
        bool keep = false;
        ~Guard() {
            if (!keep) ::close(fd);
        }
    } guard{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw InputError(error_text(errno));
    if (S_ISDIR(st.st_mode)) throw InputError("is a directory (use -r to read the audio files in it)");
    if (S_ISREG(st.st_mode) && st.st_size == 0) throw InputError("empty file");
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        // A FIFO without a writer never reports anything: wait for the
        // first byte (or the end) a bounded time.
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kSpecialInputWaitMs);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // Recomputed on each pass so that an EINTR retry does not extend the deadline. The
            // clamp to 0 matters: a negative timeout makes poll wait for ever.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            const int rc = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
            if (rc > 0) break;
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0) throw InputError(error_text(errno));
            throw InputError("no data after " + std::to_string(kSpecialInputWaitMs / 1000) +
                             " s (a FIFO without a writer?)");
        }
    }
    // Only O_NONBLOCK is cleared; left set, a later read on a slow pipe would fail with EAGAIN.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) throw InputError(error_text(errno));
    guard.keep = true;
    return fd;
}

}  // namespace tamo::tool
