// SPDX-License-Identifier: Apache-2.0
// Writes bitmaps as picture files, for the window's tests and the sample picture.
#ifndef TALLY_TESTS_PICTURE_FILES_H
#define TALLY_TESTS_PICTURE_FILES_H

#include <string>

#include "Tallyread.h"

namespace tallytest {

// An uncompressed 24-bit Windows BMP, rows bottom up. Throws std::runtime_error when writing fails.
void writeBmp(const TBitmap& bitmap, const std::string& fileName);

// A baseline colour JPEG through libjpeg. Throws std::runtime_error when writing fails.
void writeJpeg(const TBitmap& bitmap, const std::string& fileName, int quality = 95);

}  // namespace tallytest

#endif  // TALLY_TESTS_PICTURE_FILES_H
