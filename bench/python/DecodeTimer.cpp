// SPDX-License-Identifier: Apache-2.0
// The C++ side of the Python benchmark, loaded by it through ctypes: paints the clean symbol into
// the benchmark's own grey array and times getImage39Code calls on a bitmap the script hands over,
// so that both sides read the very same pixels in the same process.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "BarcodePainter.h"
#include "Tallyread.h"

extern "C" {

// Fills width x height grey pixels (rows packed) with the decoder benchmark's clean symbol: the text
// spread over four fifths of the width, on every row.
__attribute__((visibility("default"))) void tallybench_paint_clean(std::uint8_t* grey, int width, int height) {
  const std::string text = "*TALLYREAD-0123456789*";
  const int narrow = std::max(1, width * 8 / 10 / (static_cast<int>(text.size()) * 15));
  tallytest::BarcodeStyle style{narrow, narrow * 5 / 2, narrow, 0};
  style.quietZone = (width - tallytest::symbolWidth(text, style)) / 2;
  TBitmap picture;
  picture.SetSize(width, height);
  tallytest::paintSymbol(picture, text, style, 0, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      grey[static_cast<std::ptrdiff_t>(y) * width + x] = static_cast<std::uint8_t>(picture.Canvas().Pixels(x, y) & 0xFF);
    }
  }
}

// Times count calls of getImage39Code on bitmap, one by one, into nanoseconds[0..count).
__attribute__((visibility("default"))) void tallybench_time_decodes(const TBitmap* bitmap, int count,
                                                                    std::int64_t* nanoseconds) {
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < count; ++i) {
    const auto started = Clock::now();
    const char* volatile text = getImage39Code(bitmap);
    static_cast<void>(text);
    nanoseconds[i] = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started).count();
  }
}

}  // extern "C"
