// SPDX-License-Identifier: Apache-2.0
#include "PictureFiles.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "BmpWriter.h"
#include "FormatBytes.h"
#include "JpegEncoder.h"
#include "ScratchFolder.h"

namespace tallytest {

namespace {
using Bytes = std::vector<std::uint8_t>;
}  // namespace

void writeBmp(const TBitmap& bitmap, const std::string& fileName) {
  // Blue, green, red, bottom row first: the stored order of a 24-bit BMP.
  const std::size_t rowBytes = static_cast<std::size_t>(bitmap.Width()) * 3;
  const Bytes pixels = pixelBytes(bitmap, pfBGR24, static_cast<std::ptrdiff_t>(rowBytes));
  std::vector<Bytes> rows;
  for (std::size_t at = pixels.size(); at >= rowBytes && rowBytes > 0; at -= rowBytes) {
    rows.emplace_back(pixels.begin() + static_cast<std::ptrdiff_t>(at - rowBytes), pixels.begin() + static_cast<std::ptrdiff_t>(at));
  }
  tallytest::BmpFields fields;
  fields.width = bitmap.Width();
  fields.height = bitmap.Height();
  fields.pixels = tallytest::paddedRows(rows);
  writeBytes(fileName, tallytest::encodeBmp(fields));
}

void writeJpeg(const TBitmap& bitmap, const std::string& fileName, int quality) {
  if (bitmap.Width() == 0 || bitmap.Height() == 0) throw std::runtime_error("a JPEG needs at least one pixel");
  const Bytes rgb = pixelBytes(bitmap, pfRGB24, static_cast<std::ptrdiff_t>(bitmap.Width()) * 3);
  writeBytes(fileName, encodeJpeg(bitmap.Width(), bitmap.Height(), JpegLayout::Rgb, rgb, {quality, false, false}));
}

}  // namespace tallytest
