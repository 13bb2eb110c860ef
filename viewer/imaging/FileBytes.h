#ifndef TALLYGLASS_FILE_BYTES_H
#define TALLYGLASS_FILE_BYTES_H

#include <cstdint>
#include <string>
#include <vector>

namespace tallyglass {

// Files larger than this are refused before they are read: no picture within the pixel budget
// needs more.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{2} << 30;

// The whole content of a file. Throws EFOpenError when it cannot be opened or read, and
// Exception when it is larger than maxBytes.
std::vector<std::uint8_t> readFileBytes(const std::string& fileName, std::uint64_t maxBytes = kMaxFileBytes);

}  // namespace tallyglass

#endif  // TALLYGLASS_FILE_BYTES_H
