// SPDX-License-Identifier: Apache-2.0
// The byte layout shared by the finder's fuzz target and its seed maker.
#ifndef TALLY_FUZZ_FINDER_BYTES_H
#define TALLY_FUZZ_FINDER_BYTES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FormatBytes.h"
#include "Tallyread.h"

namespace tallyfuzz {

inline constexpr int kFinderFormats = 5;
inline constexpr std::size_t kFinderHeaderBytes = 6;

struct FinderInput {
  TBitmap view;
  std::uint32_t flags;
};

// Byte 0: the pixel format (its value modulo 5, plus 1); bytes 1 and 2: width - 1, low byte
// first; byte 3: height; byte 4: bytes of padding after each row (modulo 64); byte 5: the find
// options' flags (modulo 4). Then the rows, top first, in that format. The bitmap views those
// bytes where they are, with as many rows as they hold.
inline FinderInput finderInputOf(const std::uint8_t* data, std::size_t size) {
  if (size < kFinderHeaderBytes) return {TBitmap{}, 0};
  const auto format = static_cast<TPixelFormat>(data[0] % kFinderFormats + 1);
  const int width = (data[1] | (data[2] << 8)) % 2048 + 1;
  const int height = data[3];
  const std::ptrdiff_t rowBytes = std::ptrdiff_t{width} * bytesPerPixel(format);
  const std::ptrdiff_t stride = rowBytes + data[4] % 64;
  const auto pixelBytes = static_cast<std::ptrdiff_t>(size - kFinderHeaderBytes);
  const std::ptrdiff_t rows = pixelBytes < rowBytes ? 0 : (pixelBytes - rowBytes) / stride + 1;
  return {TBitmap::View(data + kFinderHeaderBytes, width, static_cast<int>(std::min<std::ptrdiff_t>(rows, height)), stride,
                        format),
          std::uint32_t{data[5]} % 4u};
}

// The inverse, for bitmaps of at most 2048 x 255 pixels.
inline std::vector<std::uint8_t> bytesOfFinderInput(const TBitmap& bitmap, TPixelFormat format, int padding,
                                                    std::uint32_t flags) {
  const std::ptrdiff_t stride = std::ptrdiff_t{bitmap.Width()} * bytesPerPixel(format) + padding;
  const int widthLess = bitmap.Width() - 1;
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(format - 1), static_cast<std::uint8_t>(widthLess & 0xFF),
                                  static_cast<std::uint8_t>(widthLess >> 8), static_cast<std::uint8_t>(bitmap.Height()),
                                  static_cast<std::uint8_t>(padding), static_cast<std::uint8_t>(flags)};
  const std::size_t header = bytes.size();
  bytes.resize(header + tallytest::viewBytes(bitmap.Width(), bitmap.Height(), format, stride));
  tallytest::writePixels(bitmap, format, stride, bytes.data() + header);
  return bytes;
}

}  // namespace tallyfuzz

#endif  // TALLY_FUZZ_FINDER_BYTES_H
