// SPDX-License-Identifier: Apache-2.0
// PNG reading through libpng into a picture: grey for grey files (and palettes of greys), 32-bit
// pixels otherwise, transparency laid over white.
#ifndef TALLY_IMAGING_PNG_READER_H
#define TALLY_IMAGING_PNG_READER_H

#include <cstdint>
#include <string>

#include "GraphicsErrors.h"
#include "ReaderFileTypes.h"
#include "InputFile.h"
#include "InputLimits.h"
#include "Picture.h"

namespace tallyimaging {

// libpng refused the file; the message is libpng's own.
class EPNG : public Exception {
 public:
  explicit EPNG(const std::string& message) : Exception("PNG error: " + message) {}
};

// Reads the PNG file. Before allocating the picture it checks the pixel budget (EImageTooLarge),
// that the compressed data could hold the declared picture (ECompressedDataTooShort) and that the
// load stays within what the file's size allows (EPictureTooLargeForFile, ETooMuchDecoding), then calls
// events->reserveMemory. Data that ends inside the picture leaves the rest white and sets
// events->endedEarly. Throws EPNG for what libpng refuses, EFOpenError for a read error; libpng's
// warnings are dropped, never printed. events may be null.
Picture readPng(const InputFile& file, LoadEvents* events, std::uint64_t maxPixels = kMaxImagePixels);

// The reader's file type: one page, read the same way for either use.
std::unique_ptr<PageSource> openPngPages(InputFile file, PixelUse use);

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_PNG_READER_H
