// SPDX-License-Identifier: Apache-2.0
// Windows BMP reading into a TBitmap.
#ifndef TALLY_IMAGING_BMP_READER_H
#define TALLY_IMAGING_BMP_READER_H

#include <cstdint>
#include <span>
#include <string>

#include "GraphicsErrors.h"
#include "InputFile.h"
#include "InputLimits.h"
#include "Tallyread.h"

namespace tallyimaging {

// Decodes a BMP file held in memory. Throws EInvalidGraphic for anything that is not a BMP this
// reader accepts, and EImageTooLarge (before allocating pixels) above maxPixels.
// Pixel indices beyond the colour table read black; so do pixels that RLE data skips or leaves
// out because the stream ends early. Uncompressed data cut short is refused before allocating.
TBitmap readBmp(std::span<const std::uint8_t> file, std::uint64_t maxPixels = kMaxImagePixels);

// The same from an open file: the headers first, then only the pixel data they declare, read
// straight into the bitmap's rows. Throws EFOpenError as well when a read fails.
TBitmap readBmp(const InputFile& file, std::uint64_t maxPixels = kMaxImagePixels);

// Reads the BMP file fileName into bitmap; bitmap is replaced only when the read succeeds.
// Throws EFOpenError when the file cannot be opened or read, or is not a regular file, and what
// readBmp throws.
void LoadBitmapFromFile(TBitmap& bitmap, const std::string& fileName);

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_BMP_READER_H
