// SPDX-License-Identifier: Apache-2.0
// Writes small PNG files in memory with libpng's writing side, for the tests, the fuzzers' seeds
// and the benchmarks. Not part of the loader.
#ifndef TALLY_TESTS_PNG_ENCODER_H
#define TALLY_TESTS_PNG_ENCODER_H

#include <cstdint>
#include <vector>

#include "Tallyread.h"

namespace tallytest {

enum class PngColor { Grey, GreyAlpha, Palette, Rgb, Rgba };

struct PngPicture {
  int width = 0;
  int height = 0;
  PngColor color = PngColor::Grey;
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<TColor> palette;             // for Palette
  std::vector<std::uint8_t> paletteAlpha;  // tRNS for Palette: one alpha per leading entry
  // The rows as PNG stores them, top first, each ceil(width x samples x bitDepth / 8) bytes:
  // samples side by side, most significant bits first, 16-bit samples big-endian.
  std::vector<std::uint8_t> rows;
};

// Aborts on misuse: a fixture that cannot be written is a broken test.
std::vector<std::uint8_t> encodePng(const PngPicture& picture);

// Bytes of one stored row.
std::size_t pngRowBytes(const PngPicture& picture) noexcept;

}  // namespace tallytest

#endif  // TALLY_TESTS_PNG_ENCODER_H
