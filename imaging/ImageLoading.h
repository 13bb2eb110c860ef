// SPDX-License-Identifier: Apache-2.0
// The picture file types, one row each, and loading a file as one of them. The open dialog's
// filter, its entries' indices, the loading dispatch and the command-line reader's recognition of
// a file's content and its --type names are all built from this one table.
#ifndef TALLY_IMAGING_IMAGE_LOADING_H
#define TALLY_IMAGING_IMAGE_LOADING_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Picture.h"
#include "Tallyread.h"

namespace tallyimaging {

// What a caller may hook into a load and learns from it. Every member is optional.
struct LoadEvents {
  // Called every few rows (or few milliseconds) while pixels are decoded, on the loading
  // thread; the window processes its pending events (but user input) from here.
  std::function<void()> progress;
  // Called once the header is read and before the picture's storage is allocated, with the
  // bytes the load will hold at most; it may wait (a pool sharing one memory budget) or throw.
  std::function<void(std::uint64_t bytes)> reserveMemory;
  // Set by the loader when the file's data ended before the picture did: what is missing reads
  // as the format fills it (black for RLE BMPs, grey for JPEGs), and the picture still loads.
  bool endedEarly = false;
};

struct FileType {
  std::string_view filterName;  // the open dialog's entry
  std::string_view pattern;     // the names that entry lists
  std::string_view typeName;    // what the command-line reader's --type calls it
  std::string_view signature;   // the first bytes of every file of the type
  // Reads the file as this type, whatever its name or content says, into a new bitmap. Throws
  // the loaders' errors. events may be null.
  TBitmap (*read)(const std::string& fileName, LoadEvents* events);
  // The same for the finding path (see LoadForFinding).
  Picture (*readForFinding)(const std::string& fileName, LoadEvents* events);
};

TBitmap readBmpFile(const std::string& fileName, LoadEvents* events);
TBitmap readJpegFile(const std::string& fileName, LoadEvents* events);
// The finding path's readers: a BMP as Load reads it; a JPEG straight to grey.
Picture readBmpFileForFinding(const std::string& fileName, LoadEvents* events);
Picture readJpegFileForFinding(const std::string& fileName, LoadEvents* events);

// In the dialog's order: an entry's 1-based index is its row's index plus 1.
inline constexpr std::array kFileTypes{
    FileType{"BMP", "*.Bmp", "bmp", "BM", readBmpFile, readBmpFileForFinding},
    FileType{"JPG", "*.jpg", "jpeg", "\xFF\xD8\xFF", readJpegFile, readJpegFileForFinding},
};

// The 1-based index of the dialog entry named filterName; 0 for none.
constexpr int filterIndexOf(std::string_view filterName) noexcept {
  for (std::size_t i = 0; i < kFileTypes.size(); ++i) {
    if (kFileTypes[i].filterName == filterName) return static_cast<int>(i) + 1;
  }
  return 0;
}
inline constexpr int kFilterBmp = filterIndexOf("BMP");
inline constexpr int kFilterJpeg = filterIndexOf("JPG");

// The bytes a file's content must offer to be told apart by its signature.
inline constexpr std::size_t kSignatureBytes =
    std::max_element(kFileTypes.begin(), kFileTypes.end(), [](const FileType& a, const FileType& b) {
      return a.signature.size() < b.signature.size();
    })->signature.size();

// The open dialog's filter: "Name|pattern" for each type, joined by "|".
std::string openDialogFilter();

// The filter index of the type whose signature the first bytes of a file begin with.
std::optional<int> filterIndexOfSignature(std::span<const std::uint8_t> head) noexcept;
// The filter index of the type the command-line reader calls typeName.
std::optional<int> filterIndexOfTypeName(std::string_view typeName) noexcept;
// The filter index that fileName's content calls for, read without blocking from its first bytes;
// nothing for content of no known type. Throws EFOpenError when the file cannot be opened or read,
// or is no regular file.
std::optional<int> filterIndexOfContent(const std::string& fileName);

// Reads fileName as the type of the dialog entry filterIndex (1 for BMP, 2 for JPG), whatever its
// name or content says, into a new bitmap. Throws the loaders' errors, and std::invalid_argument
// for an index of no entry; the caller's current picture is untouched on failure.
TBitmap Load(const std::string& fileName, int filterIndex, LoadEvents* events = nullptr);

// The same for the finding path, which reads grey where the file's type can decode it so, and
// otherwise the same bitmap as Load.
Picture LoadForFinding(const std::string& fileName, int filterIndex, LoadEvents* events = nullptr);

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_IMAGE_LOADING_H
