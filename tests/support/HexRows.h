// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the BMP tests: pictures as hex rows, so that a mismatch prints readably.
#ifndef TALLY_TESTS_HEX_ROWS_H
#define TALLY_TESTS_HEX_ROWS_H

#include <cstdio>
#include <string>
#include <vector>

#include "Tallyread.h"

namespace tallytest {

// Colours in the order red, green, blue, as "RRGGBB".
inline std::string hexColor(TColor color) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", redOf(color), greenOf(color), blueOf(color));
  return text;
}

using HexRows = std::vector<std::string>;

// One text per row, top row first: the colours separated by spaces.
inline HexRows hexRows(const TBitmap& bitmap) {
  HexRows rows;
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::string row;
    for (int x = 0; x < bitmap.Width(); ++x) row += (x ? " " : "") + hexColor(bitmap.Canvas().Pixels(x, y));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace tallytest

#endif  // TALLY_TESTS_HEX_ROWS_H
