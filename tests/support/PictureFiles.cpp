// SPDX-License-Identifier: Apache-2.0
#include "PictureFiles.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "BmpWriter.h"
#include "FormatBytes.h"
#include "JpegEncoder.h"
#include "PngEncoder.h"
#include "ScratchFolder.h"

namespace tallytest {

namespace {
using Bytes = std::vector<std::uint8_t>;
}  // namespace

// Cuts the pixel buffer into rows, last row first, and hands them to paddedRows before encodeBmp
// builds the file around them.
void writeBmp(const TBitmap& bitmap, const std::string& fileName) {
  // Blue, green, red, bottom row first: the stored order of a 24-bit BMP.
  const std::size_t rowBytes = static_cast<std::size_t>(bitmap.Width()) * 3;
  // The stride is exactly three bytes a pixel, so the loop below can cut out rows by rowBytes
  // alone.
  const Bytes pixels = pixelBytes(bitmap, pfBGR24, static_cast<std::ptrdiff_t>(rowBytes));
  std::vector<Bytes> rows;
  // Walks back from the end of the buffer. For a 2 x 3 picture rowBytes is 6 and the ranges are 12
  // to 18, 6 to 12 and 0 to 6. Without the rowBytes > 0 test a width of zero would never end,
  // since at would stay at 0.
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
  // Refused here with an exception, before any pixels are fetched or a file is opened.
  if (bitmap.Width() == 0 || bitmap.Height() == 0) throw std::runtime_error("a JPEG needs at least one pixel");
  const Bytes rgb = pixelBytes(bitmap, pfRGB24, static_cast<std::ptrdiff_t>(bitmap.Width()) * 3);
  writeBytes(fileName, encodeJpeg(bitmap.Width(), bitmap.Height(), JpegLayout::Rgb, rgb, {quality, false, false}));
}

void writePng(const TBitmap& bitmap, const std::string& fileName) {
  PngPicture png;
  png.width = bitmap.Width();
  png.height = bitmap.Height();
  // Stays true until a pixel with unequal channels turns up, which ends both loops. A picture
  // without pixels therefore counts as grey.
  bool grey = true;
  for (int y = 0; y < bitmap.Height() && grey; ++y) {
    for (int x = 0; x < bitmap.Width() && grey; ++x) {
      const TColor color = bitmap.Canvas().Pixels(x, y);
      grey = redOf(color) == greenOf(color) && greenOf(color) == blueOf(color);
    }
  }
  png.color = grey ? PngColor::Grey : PngColor::Rgb;
  // The format has to follow png.color: encodePng aborts unless the rows hold width bytes each for
  // grey and width x 3 for RGB.
  png.rows = grey ? pixelBytes(bitmap, pfGrey8, bitmap.Width())
                  : pixelBytes(bitmap, pfRGB24, static_cast<std::ptrdiff_t>(bitmap.Width()) * 3);
  writeBytes(fileName, encodePng(png));
}

TiffPage bilevelPage(const TBitmap& bitmap, std::uint16_t compression) {
  TiffPage page;
  page.width = static_cast<std::uint32_t>(bitmap.Width());
  page.height = static_cast<std::uint32_t>(bitmap.Height());
  page.photometric = 0;  // min-is-white: set bits are dark, as fax pages have it
  page.bitsPerSample = 1;
  page.compression = compression;
  const std::size_t rowBytes = tiffRowBytes(page);
  page.rows.assign(rowBytes * page.height, 0);
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      // Light pixels keep the 0 bit the buffer was filled with. A grey of 127 sums to 381 and is
      // set dark, while 128 sums to 384 and stays white.
      if (brightnessOf(bitmap.Canvas().Pixels(x, y)) > 382) continue;
      // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x80 >> 2 = 0x20 in byte 1
      // of the row.
      page.rows[rowBytes * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) / 8] |=
          static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  return page;
}

void writeTiff(const std::vector<TBitmap>& pages, const std::string& fileName) {
  std::vector<TiffPage> tiffPages;
  for (const TBitmap& page : pages) tiffPages.push_back(bilevelPage(page));
  writeBytes(fileName, encodeTiff(tiffPages));
}

}  // namespace tallytest
