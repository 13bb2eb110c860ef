// Which loader a file needs, found from its first bytes without blocking or reading much.
#ifndef TALLYREAD_READER_PICTURE_TYPE_H
#define TALLYREAD_READER_PICTURE_TYPE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tallyreader {

// Bytes the signatures need: "BM" for a BMP, FF D8 FF for a JPEG.
inline constexpr std::size_t kSignatureBytes = 3;

// The loaders' filter index (tallyglass::kFilterBmp or kFilterJpeg) that the first bytes of a
// file call for, or nothing when they are neither signature.
std::optional<int> filterForSignature(std::span<const std::uint8_t> head) noexcept;

// Opens fileName without blocking, refuses anything but a regular file, and reads at most
// kSignatureBytes. Returns the filter its content calls for, or nothing for an unknown content.
// Throws tallyglass::EFOpenError when the file cannot be opened or read, or is no regular file.
std::optional<int> sniffFilter(const std::string& fileName);

}  // namespace tallyreader

#endif  // TALLYREAD_READER_PICTURE_TYPE_H
