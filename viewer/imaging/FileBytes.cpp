#include "FileBytes.h"

#include <cstdio>
#include <memory>

#include "GraphicsErrors.h"

namespace tallyglass {

namespace {
struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;
}  // namespace

std::vector<std::uint8_t> readFileBytes(const std::string& fileName, std::uint64_t maxBytes) {
  FileHandle file(std::fopen(fileName.c_str(), "rb"));
  if (!file) throw EFOpenError(fileName);
  // Read in chunks rather than trusting a size from the file system: pipes and growing files too.
  std::vector<std::uint8_t> bytes;
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  for (;;) {
    const std::size_t used = bytes.size();
    bytes.resize(used + kChunk);
    const std::size_t got = std::fread(bytes.data() + used, 1, kChunk, file.get());
    bytes.resize(used + got);
    if (bytes.size() > maxBytes) {
      throw Exception("File " + fileName + " is too large to load (over " + std::to_string(maxBytes) + " bytes)");
    }
    if (got < kChunk) break;
  }
  if (std::ferror(file.get())) throw EFOpenError(fileName);
  return bytes;
}

}  // namespace tallyglass
