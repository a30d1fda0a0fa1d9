// SPDX-License-Identifier: Apache-2.0
// Opening an input without ever blocking on it, and naming errno values as
// messages do.
#pragma once

#include <stdexcept>
#include <string>

namespace tamo::tool {

// A problem with one input; the message names the problem, not the file.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How long an input that is a FIFO, socket or character device may take to
// deliver its first byte before it is refused: a FIFO nobody writes to
// would otherwise hold the run for ever.
inline constexpr int kSpecialInputWaitMs = 5000;

// Opens PATH for reading: O_NONBLOCK first (an open never waits for a
// writer), then, for a special file, a wait of up to kSpecialInputWaitMs
// for data, then blocking reads. Returns the descriptor (close-on-exec);
// throws InputError ("no such file", "is a directory", "empty file", "no
// data after 5 s (a FIFO without a writer?)").
int open_input(const std::string &path);

// strerror's text starting in lower case ("no space left on device").
std::string error_text(int err);

}  // namespace tamo::tool
