#include "FileBytes.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "GraphicsErrors.h"

namespace tallyglass {

namespace {
struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The size a regular file has now, or 0 when the file system cannot tell (a pipe, say).
std::size_t expectedSize(std::FILE* file) {
  struct stat status {};
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return 0;
  return static_cast<std::size_t>(status.st_size);
}

}  // namespace

std::vector<std::uint8_t> readFileBytes(const std::string& fileName, std::uint64_t maxBytes) {
  FileHandle file(std::fopen(fileName.c_str(), "rb"));
  if (!file) throw EFOpenError(fileName);
  const auto tooLarge = [&] {
    return Exception("File " + fileName + " is too large to load (over " + std::to_string(maxBytes) + " bytes)");
  };
  const std::size_t expected = expectedSize(file.get());
  if (expected > maxBytes) throw tooLarge();
  // The size is only a hint: the file may change while it is read. One byte more than expected
  // sees the end in the first read; files that grow or have no size go on in chunks.
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::vector<std::uint8_t> bytes;
  std::size_t request = expected > 0 ? expected + 1 : kChunk;
  for (;;) {
    const std::size_t used = bytes.size();
    bytes.resize(used + request);
    const std::size_t got = std::fread(bytes.data() + used, 1, request, file.get());
    bytes.resize(used + got);
    if (bytes.size() > maxBytes) throw tooLarge();
    if (got < request) break;
    request = kChunk;
  }
  if (std::ferror(file.get())) throw EFOpenError(fileName);
  return bytes;
}

}  // namespace tallyglass
