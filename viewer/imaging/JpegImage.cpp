#include "JpegImage.h"

#include <cstdint>
#include <utility>

#include "FileBytes.h"
#include "JpegDecompressor.h"

namespace tallyglass {

namespace {

// A progressive or multi-scan file keeps every coefficient until its last scan: 2 bytes per
// sample, at most four full-resolution components. Per-row buffers need a little on top.
constexpr std::uint64_t kCoefficientBytesPerPixel = 8;
constexpr std::uint64_t kWorkingMemorySlack = std::uint64_t{16} << 20;

}  // namespace

void TJPEGImage::LoadFromFile(const std::string& fileName) { LoadFromMemory(readFileBytes(fileName)); }

void TJPEGImage::LoadFromMemory(std::vector<std::uint8_t> file) {
  int width = 0;
  int height = 0;
  {
    jpeg::Decompressor header(file.data(), file.size(), libjpegMemoryLimit());
    header.ReadHeader();
    width = header.ImageWidth();
    height = header.ImageHeight();
  }
  file_ = std::move(file);
  width_ = width;
  height_ = height;
}

void TJPEGImage::AssignTo(TBitmap& bitmap) const {
  jpeg::Decompressor decoder(file_.data(), file_.size(), libjpegMemoryLimit());
  decoder.ReadHeader();
  const auto width = static_cast<std::uint64_t>(decoder.ImageWidth());
  const auto height = static_cast<std::uint64_t>(decoder.ImageHeight());
  if (width * height > maxPixels_) throw EImageTooLarge(width, height, maxPixels_);
  TBitmap decoded;
  decoded.SetSizeForOverwrite(decoder.ImageWidth(), decoder.ImageHeight());  // every row is decoded
  decoder.DecodeInto(decoded);
  bitmap = std::move(decoded);
}

std::uint64_t TJPEGImage::libjpegMemoryLimit() const noexcept {
  constexpr std::uint64_t kLargestBudget = (UINT64_MAX - kWorkingMemorySlack) / kCoefficientBytesPerPixel;
  if (maxPixels_ > kLargestBudget) return UINT64_MAX;
  return maxPixels_ * kCoefficientBytesPerPixel + kWorkingMemorySlack;
}

}  // namespace tallyglass
