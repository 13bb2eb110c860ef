// SPDX-License-Identifier: Apache-2.0
#include "SymbolFinder.h"

#include "Tallyread.h"

namespace tallyread {

// A stand-in until the finder lands: the middle row's reading, as one symbol across the picture.
std::vector<FoundSymbol> findSymbols(const PixelRows& rows, const FindSettings&) {
  if (rows.width == 0 || rows.height == 0) return {};
  const TBitmap view = TBitmap::View(rows.pixels, rows.width, rows.height, rows.stride, rows.format);
  std::string text = getImage39Code(&view);
  if (text.empty()) return {};
  const auto w = static_cast<float>(rows.width);
  const auto h = static_cast<float>(rows.height);
  return {FoundSymbol{std::move(text), 0, {{{0, 0}, {w, 0}, {w, h}, {0, h}}}, 1}};
}

}  // namespace tallyread
