#include "output.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace tamo_features {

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
  out_.open(temp_, std::ios::binary | std::ios::trunc);
  if (!out_) throw OutputError("cannot write " + target_.string() + ": " + std::strerror(errno));
}

AtomicFile::~AtomicFile() {
  if (committed_ || in_place_) return;
  out_.close();
  std::error_code ec;
  std::filesystem::remove(temp_, ec);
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
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace tamo_features
