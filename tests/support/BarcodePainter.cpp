// SPDX-License-Identifier: Apache-2.0
#include "BarcodePainter.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "Code39Dll.h"

namespace tallytest {

namespace {

// Forward key of a character; '?' gets wide bars 1-3, which no table holds either way.
tallyread::ElementKey keyOf(char character) {
  // Bit slot - 1 belongs to element slot, so bits 0, 2 and 4 widen elements 1, 3 and 5.
  if (character == tallyread::kUnreadable) return 0b000010101;
  for (const auto& pattern : tallyread::code39Patterns()) {
    if (pattern.character == character) return pattern.forwardKey;
  }
  // paintSymbol looks characters up one by one, so those before the bad one are already painted
  // when this throws.
  throw std::invalid_argument(std::string("no Code 39 pattern for '") + character + "'");
}

// Three of the nine elements are wide, in the '?' pattern too: 6 * 2 + 3 * 5 = 27 by default.
int characterWidth(const BarcodeStyle& style) { return 6 * style.narrow + 3 * style.wide; }

}  // namespace

int symbolWidth(std::string_view text, const BarcodeStyle& style) {
  const int characters = static_cast<int>(text.size());
  // An empty text has no gaps, not -1, and its width is the two quiet zones.
  const int gaps = characters > 0 ? characters - 1 : 0;
  return 2 * style.quietZone + characters * characterWidth(style) + gaps * style.gap;
}

void paintSymbol(TBitmap& bitmap, std::string_view text, const BarcodeStyle& style, int top, int bottom) {
  int x = style.quietZone;
  for (char character : text) {
    const tallyread::ElementKey key = keyOf(character);
    for (int slot = 1; slot <= 9; ++slot) {
      const int width = (key & (1u << (slot - 1))) ? style.wide : style.narrow;
      // Odd elements are bars. Spaces only move x on, so the bitmap must already be light there.
      if (slot % 2 == 1) {
        for (int y = top; y < bottom; ++y) {
          for (int dx = 0; dx < width; ++dx) bitmap.Canvas().SetPixel(x + dx, y, clBlack);
        }
      }
      x += width;
    }
    x += style.gap;
  }
}

TBitmap paintBarcode(std::string_view text, const BarcodeStyle& style, int height) {
  TBitmap bitmap;
  bitmap.SetSize(symbolWidth(text, style), height);
  paintSymbol(bitmap, text, style, 0, height);
  return bitmap;
}

// Mirroring and then reversing the order of the rows equals a half turn.
TBitmap rotated180(const TBitmap& bitmap) {
  TBitmap turned = mirrored(bitmap);
  // Stops at half the height, or the rows would be swapped back; an odd middle row stays in place.
  for (int y = 0; y < turned.Height() / 2; ++y) {
    std::swap_ranges(turned.ScanLine(y), turned.ScanLine(y) + turned.Width(), turned.ScanLine(turned.Height() - 1 - y));
  }
  return turned;
}

TBitmap mirrored(const TBitmap& bitmap) {
  TBitmap flipped = bitmap;
  for (int y = 0; y < flipped.Height(); ++y) std::reverse(flipped.ScanLine(y), flipped.ScanLine(y) + flipped.Width());
  return flipped;
}

}  // namespace tallytest
