// SPDX-License-Identifier: Apache-2.0
// Whether two bitmaps hold the same picture, every pixel read, for checks that two ways of loading
// agree.
#ifndef TALLY_TESTS_SAME_PIXELS_H
#define TALLY_TESTS_SAME_PIXELS_H

#include "Tallyread.h"

namespace tallytest {

inline bool samePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y) {
    const TColor* rowA = a.ScanLine(y);
    const TColor* rowB = b.ScanLine(y);
    for (int x = 0; x < a.Width(); ++x) {
      // Rows of RGBX pixels straight from memory: the fuzzers compare every pixel of every input.
      const TColor colorA = rowA ? rowA[x] & kColorChannelBits : a.Canvas().Pixels(x, y);
      const TColor colorB = rowB ? rowB[x] & kColorChannelBits : b.Canvas().Pixels(x, y);
      if (colorA != colorB) return false;
    }
  }
  return true;
}

}  // namespace tallytest

#endif  // TALLY_TESTS_SAME_PIXELS_H
