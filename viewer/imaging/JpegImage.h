// JPEG pictures through libjpeg, converted into a TBitmap on assignment.
#ifndef TALLYGLASS_JPEG_IMAGE_H
#define TALLYGLASS_JPEG_IMAGE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "GraphicsErrors.h"
#include "InputFile.h"
#include "Tallyread.h"

namespace tallyglass {

// A file whose scans together would decode its picture more often than the limit allows.
class EJPEGTooManyPasses : public Exception {
 public:
  explicit EJPEGTooManyPasses(int limit)
      : Exception("JPEG file needs more than " + std::to_string(limit) + " passes over its picture to decode") {}
};

// A file that holds far too little data for the size its header declares.
class EJPEGTooShort : public Exception {
 public:
  EJPEGTooShort(std::uint64_t bytes, std::uint64_t width, std::uint64_t height, std::uint64_t neededBytes)
      : Exception("JPEG file of " + std::to_string(bytes) + " bytes is too short for a " + std::to_string(width) +
                  " x " + std::to_string(height) + " picture (at least " + std::to_string(neededBytes) +
                  " bytes)") {}
};

// A JPEG file whose header is parsed on loading and whose pixels are decoded on AssignTo.
class TJPEGImage {
 public:
  // Opens the file and parses its header; the file stays open, and its data is read only when
  // AssignTo decodes it. Throws EFOpenError or EJPEG; the image keeps its previous file then.
  void LoadFromFile(const std::string& fileName);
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
  // Bound on libjpeg's own working memory for the current pixel budget.
  std::uint64_t libjpegMemoryLimit() const noexcept;

  std::optional<InputFile> file_;    // set by LoadFromFile
  std::vector<std::uint8_t> bytes_;  // set by LoadFromMemory
  int width_ = 0;
  int height_ = 0;
  std::uint64_t maxPixels_ = kMaxImagePixels;
};

}  // namespace tallyglass

#endif  // TALLYGLASS_JPEG_IMAGE_H
