// SPDX-License-Identifier: Apache-2.0
// JPEG pictures through libjpeg, converted into a TBitmap on assignment.
#ifndef TALLY_IMAGING_JPEG_IMAGE_H
#define TALLY_IMAGING_JPEG_IMAGE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "GraphicsErrors.h"
#include "InputFile.h"
#include "InputLimits.h"
#include "Tallyread.h"

namespace tallyimaging {

// A JPEG file whose header is parsed on loading and whose pixels are decoded on AssignTo.
class TJPEGImage {
 public:
  // Opens the file and parses its header; the file stays open, and its data is read only when
  // AssignTo decodes it. Throws EFOpenError or EJPEG; the image keeps its previous file then.
  void LoadFromFile(const std::string& fileName);
  // The same with a file already opened (or held in memory).
  void LoadFromFile(InputFile file);
  // Takes a whole JPEG file from memory and parses its header. Throws EJPEG; the image keeps
  // its previous file then.
  void LoadFromMemory(std::vector<std::uint8_t> file);
  // Width in pixels from the header (0 before loading).
  int Width() const noexcept { return width_; }
  // Height in pixels from the header (0 before loading).
  int Height() const noexcept { return height_; }
  // Most pixels AssignTo agrees to decode.
  void SetMaxPixels(std::uint64_t maxPixels) noexcept { maxPixels_ = maxPixels; }
  // Decodes the picture into bitmap as 24-bit RGB at full size; bitmap is replaced only on
  // success. Throws EJPEG, EJPEGTooManyPasses or EFOpenError, or before decoding
  // EImageTooLarge or EJPEGTooShort.
  void AssignTo(TBitmap& bitmap) const;

 private:
  std::optional<InputFile> file_;    // set by LoadFromFile
  std::vector<std::uint8_t> bytes_;  // set by LoadFromMemory
  int width_ = 0;
  int height_ = 0;
  std::uint64_t maxPixels_ = kMaxImagePixels;
};

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_JPEG_IMAGE_H
