// SPDX-License-Identifier: Apache-2.0
// Writes bitmaps as picture files, for the window's tests and the sample picture.
#ifndef TALLY_TESTS_PICTURE_FILES_H
#define TALLY_TESTS_PICTURE_FILES_H

#include <string>
#include <vector>

#include "Tallyread.h"
#include "TiffEncoder.h"

namespace tallytest {

// An uncompressed 24-bit Windows BMP, rows bottom up. Throws std::runtime_error when writing fails.
void writeBmp(const TBitmap& bitmap, const std::string& fileName);

// A baseline colour JPEG through libjpeg. Throws std::runtime_error when writing fails.
void writeJpeg(const TBitmap& bitmap, const std::string& fileName, int quality = 95);

// A PNG: 8-bit grey when every pixel is a grey, 8-bit RGB otherwise. Throws std::runtime_error
// when writing fails.
void writePng(const TBitmap& bitmap, const std::string& fileName);

// A bilevel page of a scanner: 1 bit a pixel (dark where red + green + blue is 382 or less),
// 0 white, CCITT group 4 by default.
TiffPage bilevelPage(const TBitmap& bitmap, std::uint16_t compression = 4);

// A TIFF with one bilevel group 4 page for each bitmap. Throws std::runtime_error when writing
// fails.
void writeTiff(const std::vector<TBitmap>& pages, const std::string& fileName);

}  // namespace tallytest

#endif  // TALLY_TESTS_PICTURE_FILES_H
