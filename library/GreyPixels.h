// SPDX-License-Identifier: Apache-2.0
// The finder's view of a picture: one grey value (0 to 255) per pixel, whatever the format holds.
// A colour pixel's grey is the mean of its three channels, the same brightness the middle-row
// reading sums. Private to the library.
#ifndef TALLYREAD_GREY_PIXELS_H
#define TALLYREAD_GREY_PIXELS_H

#include <cstdint>
#include <cstring>
#include <span>

#include "PixelRows.h"

namespace tallyread {

// (red + green + blue) / 3 for sums of 0 to 765, without a division.
constexpr std::uint8_t greyOfSum(int sum) noexcept { return static_cast<std::uint8_t>((sum * 683 + 1024) >> 11); }
static_assert(greyOfSum(765) == 255 && greyOfSum(0) == 0 && greyOfSum(3) == 1 && greyOfSum(382) == 127);

class GreyPixels {
 public:
  explicit GreyPixels(const PixelRows& rows) : rows_(rows) {}

  int Width() const noexcept { return rows_.width; }
  // Whether rows are the caller's own bytes, read without conversion; and then the bytes from one
  // row to the next.
  bool IsDirect() const noexcept { return rows_.format == pfGrey8; }
  std::ptrdiff_t Stride() const noexcept { return rows_.stride; }
  int Height() const noexcept { return rows_.height; }

  // Row y's greys, 0 <= y < Height, where the picture is grey already (IsDirect): the caller's own
  // bytes. Other pictures' rows are converted with RowPart into storage of the reader's own.
  const std::uint8_t* Row(int y) const noexcept { return rows_.row(y); }

  // Greys of pixels [first, first + count) of row y into out.
  void RowPart(int y, int first, int count, std::uint8_t* out) const {
    const std::uint8_t* row = rows_.row(y);
    if (rows_.format == pfGrey8) {
      std::memcpy(out, row + first, static_cast<std::size_t>(count));
      return;
    }
    convertRow(row, first, count, out);
  }

  // The grey of one pixel inside the picture.
  std::uint8_t At(int x, int y) const {
    std::uint8_t grey;
    RowPart(y, x, 1, &grey);
    return grey;
  }

 private:
  void convertRow(const std::uint8_t* row, int first, int count, std::uint8_t* out) const {
    const int pixelBytes = rows_.pixelBytes();
    const std::uint8_t* pixel = row + static_cast<std::ptrdiff_t>(first) * pixelBytes;
    if (pixelBytes == 4) {
      // A value in the machine's byte order with its channels in the low three bytes.
      for (int x = 0; x < count; ++x, pixel += 4) {
        std::uint32_t value;
        std::memcpy(&value, pixel, sizeof value);
        out[x] = greyOfSum(brightnessOf(value));
      }
      return;
    }
    for (int x = 0; x < count; ++x, pixel += 3) out[x] = greyOfSum(pixel[0] + pixel[1] + pixel[2]);
  }

  PixelRows rows_;
};

}  // namespace tallyread

#endif  // TALLYREAD_GREY_PIXELS_H
