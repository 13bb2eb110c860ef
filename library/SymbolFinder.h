// SPDX-License-Identifier: Apache-2.0
// Finding every Code 39 symbol in a picture: candidates from the picture's edges, then scan lines
// across them, read from the edges between bars. Private to the library (and its tests).
#ifndef TALLYREAD_SYMBOL_FINDER_H
#define TALLYREAD_SYMBOL_FINDER_H

#include <array>
#include <string>
#include <vector>

#include "PixelRows.h"

namespace tallyread {

struct PicturePoint {
  float x = 0;
  float y = 0;
};

// One symbol as the finder reports it.
struct FoundSymbol {
  std::string text;                      // after the check character and full ASCII options
  int orientation = 0;                   // clockwise degrees that make it read left to right
  std::array<PicturePoint, 4> corners;   // start-top, stop-top, stop-bottom, start-bottom
  int lines = 0;                         // scan lines that agreed
};

struct FindSettings {
  bool checkDigit = false;
  bool fullAscii = false;
};

// Every symbol in the picture, in page order.
std::vector<FoundSymbol> findSymbols(const PixelRows& rows, const FindSettings& settings);

}  // namespace tallyread

#endif  // TALLYREAD_SYMBOL_FINDER_H
