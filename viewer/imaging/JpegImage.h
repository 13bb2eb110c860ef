// JPEG pictures through libjpeg, converted into a TBitmap on assignment.
#ifndef TALLYGLASS_JPEG_IMAGE_H
#define TALLYGLASS_JPEG_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "GraphicsErrors.h"
#include "Tallyread.h"

namespace tallyglass {

// A JPEG file held compressed; its header is parsed on loading, its pixels decoded on AssignTo.
class TJPEGImage {
 public:
  // Reads the whole file and parses its header. Throws EFOpenError or EJPEG.
  void LoadFromFile(const std::string& fileName);
  // Takes a whole JPEG file from memory and parses its header. Throws EJPEG.
  void LoadFromMemory(std::vector<std::uint8_t> file);
  // Width in pixels from the header (0 before loading).
  int Width() const noexcept { return width_; }
  // Height in pixels from the header (0 before loading).
  int Height() const noexcept { return height_; }
  // Most pixels AssignTo agrees to decode.
  void SetMaxPixels(std::uint64_t maxPixels) noexcept { maxPixels_ = maxPixels; }
  // Decodes the picture into bitmap as 24-bit RGB at full size; bitmap is replaced only on
  // success. Throws EJPEG, or EImageTooLarge before decoding.
  void AssignTo(TBitmap& bitmap) const;

 private:
  std::vector<std::uint8_t> file_;
  int width_ = 0;
  int height_ = 0;
  std::uint64_t maxPixels_ = kMaxImagePixels;
};

}  // namespace tallyglass

#endif  // TALLYGLASS_JPEG_IMAGE_H
