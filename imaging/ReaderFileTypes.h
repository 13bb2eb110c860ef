// SPDX-License-Identifier: Apache-2.0
// The command-line reader's picture file types, BMP, JPEG, PNG and TIFF, one row each, and opening
// a file as one of them: its recognition of a file's content, its --type names and its loading
// are built from this table. Files are read as pages, one at a time: a TIFF file may hold several.
// The window reads only its own two types (ImageLoading.h), so it needs neither libpng nor libtiff.
#ifndef TALLY_IMAGING_READER_FILE_TYPES_H
#define TALLY_IMAGING_READER_FILE_TYPES_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ImageLoading.h"
#include "InputFile.h"
#include "Picture.h"

namespace tallyimaging {

// Which pixels a page is read into: the window's (what its decode button reads, for
// --middle-row), or whatever the finder reads best (grey where the file offers it).
enum class PixelUse { Window, Finding };

// The pages of one opened file, read one at a time so that only one is held.
class PageSource {
 public:
  virtual ~PageSource() = default;
  virtual int PageCount() const noexcept = 0;
  // Reads page 0 .. PageCount() - 1, each at most once. Throws the loaders' errors; a later page
  // may still be read after one fails. events may be null.
  virtual Picture ReadPage(int page, LoadEvents* events) = 0;
};

struct ReaderFileType {
  std::string_view typeName;                   // what --type calls it
  std::array<std::string_view, 2> signatures;  // the first bytes of its files ("" for none)
  // Reads what the file's pages need to be counted. Throws the loaders' errors.
  std::unique_ptr<PageSource> (*open)(InputFile file, PixelUse use);
};

std::unique_ptr<PageSource> openBmpPages(InputFile file, PixelUse use);
std::unique_ptr<PageSource> openJpegPages(InputFile file, PixelUse use);
std::unique_ptr<PageSource> openPngPages(InputFile file, PixelUse use);
std::unique_ptr<PageSource> openTiffPages(InputFile file, PixelUse use);

inline constexpr std::array kReaderFileTypes{
    ReaderFileType{"bmp", {"BM", ""}, openBmpPages},
    ReaderFileType{"jpeg", {"\xFF\xD8\xFF", ""}, openJpegPages},
    ReaderFileType{"png", {"\x89PNG\r\n\x1A\n", ""}, openPngPages},
    ReaderFileType{"tiff", {std::string_view("II*\0", 4), std::string_view("MM\0*", 4)}, openTiffPages},
};

// The bytes a file's content must offer to be told apart by its signature.
inline constexpr std::size_t kSignatureBytes = [] {
  std::size_t longest = 0;
  for (const ReaderFileType& type : kReaderFileTypes) {
    for (const std::string_view signature : type.signatures) longest = std::max(longest, signature.size());
  }
  return longest;
}();

// The index into kReaderFileTypes of the type whose signature the first bytes of a file begin with.
std::optional<std::size_t> readerTypeOfSignature(std::span<const std::uint8_t> head) noexcept;
// The index into kReaderFileTypes of the type --type calls typeName.
std::optional<std::size_t> readerTypeOfName(std::string_view typeName) noexcept;
// "bmp, jpeg, png or tiff": the names --type takes.
std::string readerTypeNames();
// The type file's content calls for, from its first bytes; nothing for content of no known type.
// Throws EFOpenError when the file cannot be read.
std::optional<std::size_t> readerTypeOfContent(const InputFile& file);

// Opens file as the reader's type typeIndex, whatever its content says. Throws the loaders'
// errors, and std::invalid_argument for an index of no type.
std::unique_ptr<PageSource> OpenPages(InputFile file, std::size_t typeIndex, PixelUse use);

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_READER_FILE_TYPES_H
