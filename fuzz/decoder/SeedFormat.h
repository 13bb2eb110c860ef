// The byte layout shared by the decoder's fuzz target and its seed maker.
#ifndef TALLY_FUZZ_SEED_FORMAT_H
#define TALLY_FUZZ_SEED_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Tallyread.h"

namespace tallyfuzz {

inline constexpr int kMaxWidth = 256;
inline constexpr int kMaxHeight = 64;

// Byte 0: width - 1; byte 1: height modulo 64; then one grey level per pixel, top row first.
inline TBitmap bitmapFromBytes(const std::uint8_t* data, std::size_t size) {
  TBitmap bitmap;
  if (size < 2) return bitmap;
  bitmap.SetSize(data[0] + 1, data[1] % kMaxHeight);
  std::size_t next = 2;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width() && next < size; ++x, ++next) {
      bitmap.Canvas().SetPixel(x, y, rgbColor(data[next], data[next], data[next]));
    }
  }
  return bitmap;
}

// The inverse, for bitmaps that fit (grey taken from the red channel).
inline std::vector<std::uint8_t> bytesFromBitmap(const TBitmap& bitmap) {
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(bitmap.Width() - 1),
                                  static_cast<std::uint8_t>(bitmap.Height())};
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) bytes.push_back(static_cast<std::uint8_t>(bitmap.Canvas().Pixels(x, y)));
  }
  return bytes;
}

}  // namespace tallyfuzz

#endif  // TALLY_FUZZ_SEED_FORMAT_H
