// SPDX-License-Identifier: Apache-2.0
// Paints Code 39 symbols into bitmaps for tests, fuzz seeds and benchmarks.
#ifndef TALLY_TESTS_BARCODE_PAINTER_H
#define TALLY_TESTS_BARCODE_PAINTER_H

#include <string_view>

#include "Tallyread.h"

namespace tallytest {

struct BarcodeStyle {
  int narrow = 2;      // pixels of a narrow element
  int wide = 5;        // pixels of a wide element
  int gap = 2;         // light pixels between two characters
  int quietZone = 10;  // light pixels left of the first and right of the last character
};

// Pixels across that a text needs, quiet zones included.
int symbolWidth(std::string_view text, const BarcodeStyle& style = {});

// Paints the characters of text (start/stop '*' included only where the text has them) black on
// rows [top, bottom) of bitmap, starting at x = style.quietZone. A '?' paints a pattern that is no
// character (bars 1-3 wide) in either direction.
void paintSymbol(TBitmap& bitmap, std::string_view text, const BarcodeStyle& style, int top, int bottom);

// A white bitmap just wide enough for text, of the given height, with the symbol on every row.
TBitmap paintBarcode(std::string_view text, const BarcodeStyle& style = {}, int height = 30);

// The bitmap turned by 180 degrees.
TBitmap rotated180(const TBitmap& bitmap);

// The bitmap mirrored left to right.
TBitmap mirrored(const TBitmap& bitmap);

}  // namespace tallytest

#endif  // TALLY_TESTS_BARCODE_PAINTER_H
