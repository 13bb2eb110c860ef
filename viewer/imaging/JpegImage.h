// JPEG pictures through libjpeg, converted into a TBitmap on assignment.
#ifndef TALLYGLASS_JPEG_IMAGE_H
#define TALLYGLASS_JPEG_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "GraphicsErrors.h"
#include "Tallyread.h"

namespace tallyglass {

// A progressive file with more scans than any real encoder writes.
class EJPEGTooManyScans : public Exception {
 public:
  explicit EJPEGTooManyScans(int limit)
      : Exception("JPEG file has more than " + std::to_string(limit) + " scans") {}
};

// A JPEG file held compressed; its header is parsed on loading, its pixels decoded on AssignTo.
class TJPEGImage {
 public:
  // Reads the whole file and parses its header. Throws EFOpenError or EJPEG.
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
  // success. Throws EJPEG or EJPEGTooManyScans, or EImageTooLarge before decoding.
  void AssignTo(TBitmap& bitmap) const;

 private:
  // Bound on libjpeg's own working memory for the current pixel budget.
  std::uint64_t libjpegMemoryLimit() const noexcept;

  std::vector<std::uint8_t> file_;
  int width_ = 0;
  int height_ = 0;
  std::uint64_t maxPixels_ = kMaxImagePixels;
};

}  // namespace tallyglass

#endif  // TALLYGLASS_JPEG_IMAGE_H
