/*
 * Picks the loader's filter index for a file by comparing its first bytes with a small table of
 * signatures. sniffFilter opens the file, makes sure it is a regular one, reads the head and
 * passes just the bytes it got to filterForSignature, which matches them without any I/O. A failed
 * open, stat or read becomes an EFOpenError, while content that matches no signature is an empty
 * result.
 */
#include "PictureType.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "GraphicsErrors.h"
#include "ImageLoading.h"

namespace tallyreader {
namespace {

struct Signature {
  std::array<std::uint8_t, kSignatureBytes> bytes;
  // Only this many of the bytes are compared, so the 0 that pads the BMP row never has to match.
  std::size_t length;
  int filter;
};

constexpr std::array kSignatures{
    Signature{{'B', 'M', 0}, 2, tallyglass::kFilterBmp},
    Signature{{0xFF, 0xD8, 0xFF}, 3, tallyglass::kFilterJpeg},
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  // A copy would close the same descriptor twice.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// Reads up to buffer.size() bytes; fewer only at the end of the file. -1 on a read error.
ssize_t readHead(int fd, std::span<std::uint8_t> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t count = ::read(fd, buffer.data() + got, buffer.size() - got);
    // A signal that arrives before any byte was read is no error: the read is tried again.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return -1;
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

std::optional<int> filterForSignature(std::span<const std::uint8_t> head) noexcept {
  for (const Signature& signature : kSignatures) {
    if (head.size() >= signature.length &&
        std::equal(signature.bytes.begin(), signature.bytes.begin() + static_cast<std::ptrdiff_t>(signature.length),
                   head.begin())) {
      return signature.filter;
    }
  }
  return std::nullopt;
}

std::optional<int> sniffFilter(const std::string& fileName) {
  // O_NONBLOCK: opening a FIFO or a device must not wait for a writer or a carrier.
  const FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    throw tallyglass::EFOpenError(fileName);
  }
  std::array<std::uint8_t, kSignatureBytes> head{};
  const ssize_t got = readHead(file.get(), head);
  if (got < 0) throw tallyglass::EFOpenError(fileName);
  // A file of just "BM" gives got = 2: it matches the BMP row, and the length test keeps it from
  // being compared with the three-byte JPEG row.
  return filterForSignature(std::span(head).first(static_cast<std::size_t>(got)));
}

}  // namespace tallyreader
