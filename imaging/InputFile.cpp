// SPDX-License-Identifier: Apache-2.0
#include "InputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Pieces of a file read into memory start small, for the usual small picture, and grow to a size
// whose zero-filling and bookkeeping cost nothing next to its reading.
constexpr std::size_t kFirstPieceBytes = std::size_t{64} << 10;
constexpr std::size_t kLargestPieceBytes = std::size_t{16} << 20;

// Reads into buffer until it is full or the input ends; -1 on a read error. A descriptor left
// non-blocking by whoever opened it is waited on rather than given up.
std::ptrdiff_t readFully(int descriptor, std::span<std::uint8_t> buffer) noexcept {
  std::size_t total = 0;
  while (total < buffer.size()) {
    const ssize_t got = ::read(descriptor, buffer.data() + total, buffer.size() - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{descriptor, POLLIN, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return -1;
      continue;
    }
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return static_cast<std::ptrdiff_t>(total);
}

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

InputFile::InputFile(std::string name, std::vector<std::uint8_t> bytes) : name_(std::move(name)) {
  size_ = bytes.size();
  pieceStarts_.push_back(0);
  pieces_.push_back(std::move(bytes));
}

InputFile::InputFile(std::string name, std::vector<std::vector<std::uint8_t>> pieces)
    : name_(std::move(name)), pieces_(std::move(pieces)) {
  for (const std::vector<std::uint8_t>& piece : pieces_) {
    pieceStarts_.push_back(size_);
    size_ += piece.size();
  }
}

InputFile InputFile::ReadWhole(int descriptor, std::string name, std::uint64_t maxBytes,
                               const std::function<void(std::uint64_t)>& grew) {
  std::vector<std::vector<std::uint8_t>> pieces;
  std::uint64_t total = 0;
  std::size_t pieceBytes = kFirstPieceBytes;
  for (;;) {
    // One byte more than the limit allows tells a file at the limit from a larger one.
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes, maxBytes - total + 1));
    std::vector<std::uint8_t> piece(room);
    const std::ptrdiff_t got = readFully(descriptor, piece);
    if (got < 0) throw EFOpenError(name, systemErrorReason());
    total += static_cast<std::uint64_t>(got);
    if (total > maxBytes) throw EInputTooLarge(maxBytes);
    piece.resize(static_cast<std::size_t>(got));
    const bool ended = static_cast<std::size_t>(got) < room;
    if (!piece.empty()) pieces.push_back(std::move(piece));
    if (grew) grew(total);
    if (ended) break;
    pieceBytes = std::min(pieceBytes * 2, kLargestPieceBytes);
  }
  return InputFile(std::move(name), std::move(pieces));
}

InputFile::~InputFile() {
  if (descriptor_ != -1) ::close(descriptor_);
}

InputFile::InputFile(InputFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      name_(std::move(other.name_)),
      size_(std::exchange(other.size_, 0)),
      pieces_(std::move(other.pieces_)),
      pieceStarts_(std::move(other.pieceStarts_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  InputFile taken(std::move(other));
  std::swap(descriptor_, taken.descriptor_);
  std::swap(name_, taken.name_);
  std::swap(size_, taken.size_);
  std::swap(pieces_, taken.pieces_);
  std::swap(pieceStarts_, taken.pieceStarts_);
  return *this;
}

std::size_t InputFile::copyFromMemory(std::uint64_t offset, std::uint8_t* out, std::size_t count) const noexcept {
  if (offset >= size_) return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  // The last piece that starts at or before offset holds it.
  auto piece = static_cast<std::size_t>(std::upper_bound(pieceStarts_.begin(), pieceStarts_.end(), offset) -
                                        pieceStarts_.begin()) - 1;
  std::size_t copied = 0;
  while (copied < count) {
    const std::vector<std::uint8_t>& bytes = pieces_[piece];
    const auto within = static_cast<std::size_t>(offset + copied - pieceStarts_[piece]);
    const std::size_t step = std::min(count - copied, bytes.size() - within);
    std::memcpy(out + copied, bytes.data() + within, step);
    copied += step;
    ++piece;
  }
  return copied;
}

std::ptrdiff_t InputFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const noexcept {
  iovec whole{buffer.data(), buffer.size()};
  return ReadAt(offset, std::span<iovec>(&whole, 1));
}

std::ptrdiff_t InputFile::ReadAt(std::uint64_t offset, std::span<iovec> buffers) const noexcept {
  std::size_t total = 0;
  if (InMemory()) {
    for (const iovec& buffer : buffers) {
      const std::size_t got = copyFromMemory(offset + total, static_cast<std::uint8_t*>(buffer.iov_base), buffer.iov_len);
      total += got;
      if (got < buffer.iov_len) break;
    }
    return static_cast<std::ptrdiff_t>(total);
  }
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
