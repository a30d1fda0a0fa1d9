// Output files written under a temporary name in the target's directory and
// renamed onto the target once complete, so a reader never sees half a file
// and a failed run leaves no partial output behind. A target that is a
// device or a pipe (/dev/null, /dev/stdout, a FIFO) is written in place:
// renaming onto it would replace it.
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
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();  // removes the temporary unless committed

  std::ostream& stream() { return out_; }
  // Flushes and closes the temporary and renames it onto the target.
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::ofstream out_;
  bool committed_ = false;
  bool in_place_ = false;
};

// True when A and B name the same existing file (through links too).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tamo_features
