// SPDX-License-Identifier: Apache-2.0
// TIFF reading through libtiff, every page of a file: bilevel (CCITT fax, group 3 or 4, or any
// other coding) and grey pages into grey pictures, palette and RGB pages into 32-bit ones.
#ifndef TALLY_IMAGING_TIFF_READER_H
#define TALLY_IMAGING_TIFF_READER_H

#include <cstdint>
#include <memory>
#include <string>

#include "GraphicsErrors.h"
#include "ReaderFileTypes.h"
#include "InputFile.h"
#include "InputLimits.h"
#include "LoadBudget.h"

namespace tallyimaging {

// libtiff refused the file or a page, or the page is of a kind this reader does not take; the
// message is libtiff's own, or says which kind.
class ETIFF : public Exception {
 public:
  explicit ETIFF(const std::string& message) : Exception("TIFF error: " + message) {}
};

// What a TIFF file may make the reader do: each page within the pixel budget and the file's load
// allowance, and the pages of a file together within its work allowance (see LoadBudget.h), so
// that pages sharing their data cannot make a small file cost long.
struct TiffLimits {
  std::uint64_t maxPixels = kMaxImagePixels;
  WorkAllowance work;
};

// Opens the file and counts its pages (throws ETIFF, or EFOpenError for a read error). Each page
// is read with the pixel budget (EImageTooLarge), the data its codec needs for its rows
// (ECompressedDataTooShort) and the file's load allowance (EPictureTooLargeForFile) checked before
// its picture is allocated; events->reserveMemory is called first. Strips that the file cuts short
// leave white rows and set events->endedEarly. libtiff's warnings are dropped, never printed.
std::unique_ptr<PageSource> openTiffPages(InputFile file, PixelUse use);
// The same with limits of its own.
std::unique_ptr<PageSource> openTiffPages(InputFile file, const TiffLimits& limits);

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_TIFF_READER_H
