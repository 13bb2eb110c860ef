// SPDX-License-Identifier: Apache-2.0
// A bitmap's pixels written out in one of the pixel formats, rows `stride` bytes apart, as a
// caller that already holds a picture would have them. Shared by the decoder's tests, benchmark
// and fuzz seeds.
#ifndef TALLY_TESTS_FORMAT_BYTES_H
#define TALLY_TESTS_FORMAT_BYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Tallyread.h"

namespace tallytest {

inline constexpr TPixelFormat kAllFormats[] = {pfRGBX32, pfBGRX32, pfRGB24, pfBGR24, pfGrey8};

inline const char* formatName(TPixelFormat format) {
  switch (format) {
    case pfRGBX32: return "RGBX32";
    case pfBGRX32: return "BGRX32";
    case pfRGB24: return "RGB24";
    case pfBGR24: return "BGR24";
    case pfGrey8: return "Grey8";
  }
  return "?";
}

// Bytes from the first pixel of the top row to the last pixel of the bottom row.
inline std::size_t viewBytes(int width, int height, TPixelFormat format, std::ptrdiff_t stride) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(stride) +
         static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel(format));
}

// Writes the pixels of `bitmap` to `to` (viewBytes long). Bytes that are no channel get values that
// change a reading if they are used: padding after a row is 0, which is dark, and the fourth byte
// of a 32-bit pixel is 255, which added to a dark pixel near the threshold makes it light. A grey
// pixel takes the red channel, so a grey picture keeps its colours.
inline void writePixels(const TBitmap& bitmap, TPixelFormat format, std::ptrdiff_t stride, std::uint8_t* to) {
  const int width = bitmap.Width();
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* row = to + static_cast<std::ptrdiff_t>(y) * stride;
    std::uint8_t* pixel = row;
    for (int x = 0; x < width; ++x) {
      const TColor color = bitmap.Canvas().Pixels(x, y);
      const std::uint8_t red = redOf(color), green = greenOf(color), blue = blueOf(color);
      switch (format) {
        case pfRGBX32: *pixel++ = red, *pixel++ = green, *pixel++ = blue, *pixel++ = 0xFF; break;
        case pfBGRX32: *pixel++ = blue, *pixel++ = green, *pixel++ = red, *pixel++ = 0xFF; break;
        case pfRGB24: *pixel++ = red, *pixel++ = green, *pixel++ = blue; break;
        case pfBGR24: *pixel++ = blue, *pixel++ = green, *pixel++ = red; break;
        case pfGrey8: *pixel++ = red; break;
      }
    }
    if (y + 1 < bitmap.Height()) {
      for (std::uint8_t* padding = pixel; padding < row + stride; ++padding) *padding = 0;
    }
  }
}

// The same into a buffer of its own.
inline std::vector<std::uint8_t> pixelBytes(const TBitmap& bitmap, TPixelFormat format, std::ptrdiff_t stride) {
  std::vector<std::uint8_t> bytes(viewBytes(bitmap.Width(), bitmap.Height(), format, stride));
  writePixels(bitmap, format, stride, bytes.data());
  return bytes;
}

}  // namespace tallytest

#endif  // TALLY_TESTS_FORMAT_BYTES_H
