// SPDX-License-Identifier: Apache-2.0
// A C++ program built the ways users build theirs (another language standard, no exceptions, the
// standard library's debug mode): it paints an owned bitmap and views a buffer of its own, and both
// must decode through the shared library.
#include <Tallyread.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "symbol_rows.h"

namespace {

int failures = 0;

void expect(const char* what, const TBitmap& bitmap, const char* expected) {
  const char* text = getImage39Code(&bitmap);
  if (std::strcmp(text, expected) != 0) {
    std::fprintf(stderr, "%s: got \"%s\", expected \"%s\"\n", what, text, expected);
    ++failures;
  }
}

}  // namespace

int main() {
  TBitmap owned;
  owned.SetSize(kSymbolWidth, kSymbolHeight);
  for (int y = 0; y < owned.Height(); ++y) {
    for (int x = 0; x < owned.Width(); ++x) {
      if (symbolIsDarkAt(x)) owned.Canvas().SetPixel(x, y, clBlack);
    }
  }
  expect("owned", owned, "OK");
  const TBitmap copy = owned;
  expect("copy", copy, "OK");

  // A QImage-like buffer: 0xffRRGGBB values, rows padded to 16 bytes.
  const int stride = (4 * kSymbolWidth + 15) / 16 * 16;
  std::vector<unsigned char> argb(static_cast<std::size_t>(stride) * kSymbolHeight, 0);
  for (int y = 0; y < kSymbolHeight; ++y) {
    for (int x = 0; x < kSymbolWidth; ++x) {
      const std::uint32_t value = symbolIsDarkAt(x) ? 0xFF000000u : 0xFFFFFFFFu;
      std::memcpy(&argb[static_cast<std::size_t>(y) * stride + 4 * static_cast<std::size_t>(x)], &value, 4);
    }
  }
  const TBitmap view = TBitmap::View(argb.data(), kSymbolWidth, kSymbolHeight, stride, pfBGRX32);
  expect("BGRX view", view, "OK");
  if (!view.IsView() || view.Canvas().Pixels(0, 0) != owned.Canvas().Pixels(0, 0)) {
    std::fprintf(stderr, "the view does not read as the owned bitmap\n");
    ++failures;
  }
  if (failures == 0) std::printf("C++ caller (C++%ld): every case passed\n", __cplusplus / 100 % 100);
  return failures == 0 ? 0 : 1;
}
