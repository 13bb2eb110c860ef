// SPDX-License-Identifier: Apache-2.0
// Windows BMP reading into a TBitmap.
#ifndef TALLY_IMAGING_BMP_READER_H
#define TALLY_IMAGING_BMP_READER_H

#include <cstdint>
#include <span>
#include <string>

#include "GraphicsErrors.h"
#include "ImageLoading.h"
#include "InputFile.h"
#include "InputLimits.h"
#include "Tallyread.h"

namespace tallyimaging {

// Decodes a BMP file held in memory. Throws EInvalidGraphic for anything that is not a BMP this
// reader accepts, and before allocating pixels EImageTooLarge above the limits' pixels, or
// EPictureTooLargeForFile when the picture needs more memory than the file's size allows.
// Pixel indices beyond the colour table read black; so do pixels that RLE data skips or leaves
// out because the stream ends early, which sets events->endedEarly when the stream ends before
// its end-of-bitmap record with pixels still to come. Uncompressed data cut short is refused
// before allocating. events may be null; its hooks are called as ImageLoading.h says, and what
// they throw goes through.
TBitmap readBmp(std::span<const std::uint8_t> file, const LoadLimits& limits = {}, LoadEvents* events = nullptr);

// The same from an open file: the headers first, then only the pixel data they declare, read
// straight into the bitmap's rows. Throws EFOpenError as well when a read fails.
TBitmap readBmp(const InputFile& file, const LoadLimits& limits = {}, LoadEvents* events = nullptr);

// Reads the BMP file fileName into bitmap; bitmap is replaced only when the read succeeds.
// Throws EFOpenError when the file cannot be opened or read, or is not a regular file, and what
// readBmp throws.
void LoadBitmapFromFile(TBitmap& bitmap, const std::string& fileName, LoadEvents* events = nullptr);

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_BMP_READER_H
