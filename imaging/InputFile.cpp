// SPDX-License-Identifier: Apache-2.0
#include "InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "GraphicsErrors.h"

namespace tallyimaging {

namespace {

// O_NONBLOCK: opening a pipe that has no writer would otherwise wait for one. O_NOCTTY: a
// terminal device must not become the program's controlling terminal before it is refused.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Regular files never block; the flag goes so that no read can see EAGAIN from a file lock.
void makeReadsBlocking(int descriptor) noexcept {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags != -1) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
}

// Drops the bytes a short read delivered from the front of buffers.
std::span<iovec> skipFilled(std::span<iovec> buffers, std::size_t filled) noexcept {
  while (!buffers.empty() && filled >= buffers.front().iov_len) {
    filled -= buffers.front().iov_len;
    buffers = buffers.subspan(1);
  }
  if (!buffers.empty()) {
    buffers.front().iov_base = static_cast<std::uint8_t*>(buffers.front().iov_base) + filled;
    buffers.front().iov_len -= filled;
  }
  return buffers;
}

constexpr const char* kNotRegular = "not a regular file";

}  // namespace

std::string systemErrorReason() { return std::strerror(errno); }

InputFile::InputFile(const std::string& fileName) : name_(fileName) {
  descriptor_ = ::open(fileName.c_str(), kOpenFlags);
  if (descriptor_ == -1) throw EFOpenError(fileName, systemErrorReason());
  struct stat status {};
  if (fstat(descriptor_, &status) != 0) {
    const std::string reason = systemErrorReason();
    ::close(descriptor_);
    throw EFOpenError(fileName, reason);
  }
  if (!S_ISREG(status.st_mode) || status.st_size < 0) {
    ::close(descriptor_);
    throw EFOpenError(fileName, kNotRegular);
  }
  makeReadsBlocking(descriptor_);
  size_ = static_cast<std::uint64_t>(status.st_size);
}

InputFile::~InputFile() {
  if (descriptor_ != -1) ::close(descriptor_);
}

InputFile::InputFile(InputFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), name_(std::move(other.name_)), size_(other.size_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  InputFile taken(std::move(other));
  std::swap(descriptor_, taken.descriptor_);
  std::swap(name_, taken.name_);
  std::swap(size_, taken.size_);
  return *this;
}

std::ptrdiff_t InputFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const noexcept {
  iovec whole{buffer.data(), buffer.size()};
  return ReadAt(offset, std::span<iovec>(&whole, 1));
}

std::ptrdiff_t InputFile::ReadAt(std::uint64_t offset, std::span<iovec> buffers) const noexcept {
  std::size_t total = 0;
  while (!buffers.empty()) {
    const int count = buffers.size() > IOV_MAX ? IOV_MAX : static_cast<int>(buffers.size());
    const ssize_t got = ::preadv(descriptor_, buffers.data(), count, static_cast<off_t>(offset + total));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
    buffers = skipFilled(buffers, static_cast<std::size_t>(got));
  }
  return static_cast<std::ptrdiff_t>(total);
}

}  // namespace tallyimaging
