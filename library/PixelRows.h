// SPDX-License-Identifier: Apache-2.0
// The pixels of a caller's bitmap as the decoder reads them: checked once, then read in place.
// Private to the library (and its tests).
#ifndef TALLYREAD_PIXEL_ROWS_H
#define TALLYREAD_PIXEL_ROWS_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "Tallyread.h"

namespace tallyread {

struct PixelRows {
  const std::uint8_t* pixels = nullptr;  // first byte of the top row
  std::ptrdiff_t stride = 0;             // bytes from one row to the next
  int width = 0;
  int height = 0;
  TPixelFormat format = pfRGBX32;

  int pixelBytes() const noexcept { return bytesPerPixel(format); }
  // Row y's first byte, or nullptr for a row outside the bitmap.
  const std::uint8_t* row(int y) const noexcept {
    if (y < 0 || y >= height) return nullptr;
    return pixels + static_cast<std::ptrdiff_t>(y) * stride;
  }
};

// The bitmap's rows when its layout can be read safely: the size field matches this library's
// layout (read before anything else), the format is known, sizes are not negative, the stride
// holds a row and the rows fit in the address space. Nothing for a null bitmap or any failed
// check. An empty bitmap gives rows of width or height 0.
std::optional<PixelRows> readableRows(const TBitmap* bitmap) noexcept;

}  // namespace tallyread

#endif  // TALLYREAD_PIXEL_ROWS_H
