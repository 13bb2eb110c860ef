// SPDX-License-Identifier: Apache-2.0
// The byte layout shared by the decoder's fuzz target and its seed maker.
#ifndef TALLY_FUZZ_SEED_FORMAT_H
#define TALLY_FUZZ_SEED_FORMAT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FormatBytes.h"
#include "Tallyread.h"

namespace tallyfuzz {

inline constexpr int kFormats = 5;
inline constexpr int kMaxHeight = 64;
inline constexpr int kMaxPadding = 32;
inline constexpr std::size_t kHeaderBytes = 4;

// Byte 0: the pixel format (its value modulo 5, plus 1); byte 1: width - 1; byte 2: height
// modulo 64; byte 3: bytes of padding after each row (modulo 32). Then the rows, top first, in
// that format. The bitmap views those bytes where they are, with as many rows as they hold.
inline TBitmap viewOfBytes(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return TBitmap{};
  const auto format = static_cast<TPixelFormat>(data[0] % kFormats + 1);
  const int width = data[1] + 1;
  const int height = data[2] % kMaxHeight;
  const std::ptrdiff_t rowBytes = std::ptrdiff_t{width} * bytesPerPixel(format);
  const std::ptrdiff_t stride = rowBytes + data[3] % kMaxPadding;
  const auto pixelBytes = static_cast<std::ptrdiff_t>(size - kHeaderBytes);
  const std::ptrdiff_t rows = pixelBytes < rowBytes ? 0 : (pixelBytes - rowBytes) / stride + 1;
  return TBitmap::View(data + kHeaderBytes, width, static_cast<int>(std::min<std::ptrdiff_t>(rows, height)), stride,
                       format);
}

// The inverse, for bitmaps of at most 256 x 63 pixels.
inline std::vector<std::uint8_t> bytesOfBitmap(const TBitmap& bitmap, TPixelFormat format, int padding) {
  const std::ptrdiff_t stride = std::ptrdiff_t{bitmap.Width()} * bytesPerPixel(format) + padding;
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(format - 1), static_cast<std::uint8_t>(bitmap.Width() - 1),
                                  static_cast<std::uint8_t>(bitmap.Height()), static_cast<std::uint8_t>(padding)};
  const std::vector<std::uint8_t> pixels = tallytest::pixelBytes(bitmap, format, stride);
  bytes.insert(bytes.end(), pixels.begin(), pixels.end());
  return bytes;
}

}  // namespace tallyfuzz

#endif  // TALLY_FUZZ_SEED_FORMAT_H
