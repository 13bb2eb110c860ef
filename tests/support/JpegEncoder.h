// SPDX-License-Identifier: Apache-2.0
// Writes small JPEG files in memory with libjpeg's compression side, for the tests, the fuzzers'
// seeds and the benchmark. Not part of the loader.
#ifndef TALLY_TESTS_JPEG_ENCODER_H
#define TALLY_TESTS_JPEG_ENCODER_H

#include <cstdint>
#include <vector>

namespace tallytest {

enum class JpegLayout {
  Greyscale,   // 1 sample per pixel
  Rgb,         // 3 samples per pixel, stored as YCbCr
  AdobeCmyk,   // 4 samples per pixel as stored (inverted CMYK), written as YCCK with an Adobe marker
};

struct JpegOptions {
  int quality = 90;
  bool progressive = false;
  bool arithmetic = false;
  bool fullResolution = false;  // every component at full resolution (4:4:4), not libjpeg's default
};

int samplesPerPixel(JpegLayout layout) noexcept;

// Compresses width x height pixels, samplesPerPixel(layout) bytes each, top row first.
// Aborts on misuse: a fixture that cannot be written is a broken test.
std::vector<std::uint8_t> encodeJpeg(int width, int height, JpegLayout layout, const std::vector<std::uint8_t>& samples,
                                     const JpegOptions& options = {});

}  // namespace tallytest

#endif  // TALLY_TESTS_JPEG_ENCODER_H
