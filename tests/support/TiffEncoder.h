// SPDX-License-Identifier: Apache-2.0
// Writes small TIFF files in memory with libtiff's writing side, one page or several, for the
// tests, the fuzzers' seeds and the benchmarks. Not part of the loader.
#ifndef TALLY_TESTS_TIFF_ENCODER_H
#define TALLY_TESTS_TIFF_ENCODER_H

#include <cstdint>
#include <vector>

namespace tallytest {

struct TiffPage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t photometric = 1;    // PHOTOMETRIC_*: 0 min-is-white, 1 min-is-black, 2 RGB, 3 palette
  std::uint16_t bitsPerSample = 8;
  std::uint16_t samplesPerPixel = 1;
  std::uint16_t compression = 1;    // COMPRESSION_*: 1 none, 4 CCITT group 4, 5 LZW, 8 Deflate, ...
  std::uint32_t rowsPerStrip = 0;   // 0: the whole page in one strip
  bool alphaFollows = false;        // the last sample is unassociated alpha
  std::vector<std::uint16_t> colormap;  // palette: 2^bits red values, then green, then blue
  // The rows as libtiff takes them, top first, each ceil(width x samples x bits / 8) bytes.
  std::vector<std::uint8_t> rows;
};

// Aborts on misuse: a fixture that cannot be written is a broken test.
std::vector<std::uint8_t> encodeTiff(const std::vector<TiffPage>& pages);

// Bytes of one row of the page.
std::size_t tiffRowBytes(const TiffPage& page) noexcept;

}  // namespace tallytest

#endif  // TALLY_TESTS_TIFF_ENCODER_H
