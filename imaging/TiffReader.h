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

namespace tallyimaging {

// libtiff refused the file or a page, or the page is of a kind this reader does not take; the
// message is libtiff's own, or says which kind.
class ETIFF : public Exception {
 public:
  explicit ETIFF(const std::string& message) : Exception("TIFF error: " + message) {}
};

// What a TIFF file may make the reader do. Besides each page's own budget (see LoadBudget.h), the
// pages of a file together may decode at most freeDecodedBytes plus decodedBytesPerFileByte for
// each byte of the file: pages that share their data cannot make a small file cost long.
struct TiffLimits {
  std::uint64_t maxPixels = kMaxImagePixels;
  std::uint64_t freeDecodedBytes = std::uint64_t{512} << 20;
  std::uint64_t decodedBytesPerFileByte = 512;
};

// A file that asks its pages to decode more in all than its size allows.
class ETIFFTooMuchWork : public Exception {
 public:
  ETIFFTooMuchWork(std::uint64_t fileBytes, std::uint64_t limit)
      : Exception("TIFF file of " + std::to_string(fileBytes) + " bytes asks its pages to decode more than " +
                  std::to_string(limit) + " bytes in all") {}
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
