#include "PictureFiles.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "BmpWriter.h"
#include "JpegEncoder.h"

namespace tallytest {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint8_t channel(TColor color, int shift) { return channelOf(color, shift / 8); }

void writeFile(const Bytes& bytes, const std::string& fileName) {
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + fileName);
}

// Three bytes per pixel, top row first, in the given channel order (shifts into TColor).
Bytes samples(const TBitmap& bitmap, int firstShift, int lastShift, bool bottomUp) {
  Bytes out;
  out.reserve(static_cast<std::size_t>(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height()) * 3);
  for (int row = 0; row < bitmap.Height(); ++row) {
    const int y = bottomUp ? bitmap.Height() - 1 - row : row;
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TColor color = bitmap.Canvas().Pixels(x, y);
      out.insert(out.end(), {channel(color, firstShift), channel(color, 8), channel(color, lastShift)});
    }
  }
  return out;
}

}  // namespace

void writeBmp(const TBitmap& bitmap, const std::string& fileName) {
  // Blue, green, red, bottom row first: the stored order of a 24-bit BMP.
  const Bytes pixels = samples(bitmap, 16, 0, true);
  const std::size_t rowBytes = static_cast<std::size_t>(bitmap.Width()) * 3;
  std::vector<Bytes> rows;
  for (std::size_t at = 0; at < pixels.size(); at += rowBytes) rows.emplace_back(pixels.begin() + at, pixels.begin() + at + rowBytes);
  bmptest::BmpFields fields;
  fields.width = bitmap.Width();
  fields.height = bitmap.Height();
  fields.pixels = bmptest::paddedRows(rows);
  writeFile(bmptest::encodeBmp(fields), fileName);
}

void writeJpeg(const TBitmap& bitmap, const std::string& fileName, int quality) {
  if (bitmap.Width() == 0 || bitmap.Height() == 0) throw std::runtime_error("a JPEG needs at least one pixel");
  const Bytes rgb = samples(bitmap, 0, 16, false);
  writeFile(tallyglass::testing::encodeJpeg(bitmap.Width(), bitmap.Height(), tallyglass::testing::JpegLayout::Rgb, rgb,
                                            {quality, false, false}),
            fileName);
}

}  // namespace tallytest
