// SPDX-License-Identifier: Apache-2.0
#include "JpegImage.h"

#include <cstdint>
#include <utility>

#include "JpegDecompressor.h"

namespace tallyimaging {

namespace {

struct HeaderSize {
  int width;
  int height;
};

HeaderSize readSize(jpeg::Decompressor&& header) {
  header.ReadHeader();
  return {header.ImageWidth(), header.ImageHeight()};
}

}  // namespace

void TJPEGImage::LoadFromFile(const std::string& fileName) { LoadFromFile(InputFile(fileName)); }

void TJPEGImage::LoadFromFile(InputFile file) {
  const HeaderSize size = readSize(jpeg::Decompressor(file, libjpegMemoryLimit(maxPixels_)));
  file_ = std::move(file);
  bytes_.clear();
  width_ = size.width;
  height_ = size.height;
}

void TJPEGImage::LoadFromMemory(std::vector<std::uint8_t> file) {
  const HeaderSize size = readSize(jpeg::Decompressor(file.data(), file.size(), libjpegMemoryLimit(maxPixels_)));
  bytes_ = std::move(file);
  file_.reset();
  width_ = size.width;
  height_ = size.height;
}

void TJPEGImage::AssignTo(TBitmap& bitmap) const {
  std::optional<jpeg::Decompressor> decoder;
  if (file_) {
    decoder.emplace(*file_, libjpegMemoryLimit(maxPixels_));
  } else {
    decoder.emplace(bytes_.data(), bytes_.size(), libjpegMemoryLimit(maxPixels_));
  }
  decoder->ReadHeader();
  checkPixelBudget(static_cast<std::uint64_t>(decoder->ImageWidth()), static_cast<std::uint64_t>(decoder->ImageHeight()),
                   maxPixels_);
  decoder->CheckDataCoversPicture();
  TBitmap decoded;
  decoded.SetSizeForOverwrite(decoder->ImageWidth(), decoder->ImageHeight());  // every row is decoded
  decoder->DecodeInto(decoded);
  bitmap = std::move(decoded);
}

}  // namespace tallyimaging
