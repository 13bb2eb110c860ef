/*
 * Keeps a JPEG as an open file or a byte vector and decodes it afresh on each assignment. Loading
 * parses the header just to learn the size; AssignTo parses it again with its own decompressor,
 * checks the pixel budget, then decodes. Each load drops the other source, because a set file_
 * takes precedence over bytes_.
 */
#include "JpegImage.h"

#include <cstdint>
#include <utility>

#include "JpegDecompressor.h"

namespace tallyglass {

namespace {

// A progressive or multi-scan file keeps every coefficient until its last scan: 2 bytes per
// sample, at most four full-resolution components. Per-row buffers need a little on top.
constexpr std::uint64_t kCoefficientBytesPerPixel = 8;
constexpr std::uint64_t kWorkingMemorySlack = std::uint64_t{16} << 20;

struct HeaderSize {
  int width;
  int height;
};

// The temporary decompressor dies at the end of the caller's statement, before the source it reads
// is moved into the members.
HeaderSize readSize(jpeg::Decompressor&& header) {
  header.ReadHeader();
  return {header.ImageWidth(), header.ImageHeight()};
}

}  // namespace

void TJPEGImage::LoadFromFile(const std::string& fileName) {
  InputFile file(fileName);
  const HeaderSize size = readSize(jpeg::Decompressor(file, libjpegMemoryLimit()));
  file_ = std::move(file);
  bytes_.clear();
  width_ = size.width;
  height_ = size.height;
}

void TJPEGImage::LoadFromMemory(std::vector<std::uint8_t> file) {
  const HeaderSize size = readSize(jpeg::Decompressor(file.data(), file.size(), libjpegMemoryLimit()));
  bytes_ = std::move(file);
  file_.reset();
  width_ = size.width;
  height_ = size.height;
}

void TJPEGImage::AssignTo(TBitmap& bitmap) const {
  std::optional<jpeg::Decompressor> decoder;
  if (file_) {
    decoder.emplace(*file_, libjpegMemoryLimit());
  } else {
    decoder.emplace(bytes_.data(), bytes_.size(), libjpegMemoryLimit());
  }
  decoder->ReadHeader();
  // Widened before multiplying: 65535 x 65535 would overflow a 32-bit int.
  const auto width = static_cast<std::uint64_t>(decoder->ImageWidth());
  const auto height = static_cast<std::uint64_t>(decoder->ImageHeight());
  if (width * height > maxPixels_) throw EImageTooLarge(width, height, maxPixels_);
  decoder->CheckDataCoversPicture();
  TBitmap decoded;
  decoded.SetSizeForOverwrite(decoder->ImageWidth(), decoder->ImageHeight());  // every row is decoded
  decoder->DecodeInto(decoded);
  bitmap = std::move(decoded);
}

// The default budget of 2^28 pixels gives 2 GiB + 16 MiB; a budget whose result would wrap around
// yields UINT64_MAX instead.
std::uint64_t TJPEGImage::libjpegMemoryLimit() const noexcept {
  constexpr std::uint64_t kLargestBudget = (UINT64_MAX - kWorkingMemorySlack) / kCoefficientBytesPerPixel;
  if (maxPixels_ > kLargestBudget) return UINT64_MAX;
  return maxPixels_ * kCoefficientBytesPerPixel + kWorkingMemorySlack;
}

}  // namespace tallyglass
