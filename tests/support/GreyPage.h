// SPDX-License-Identifier: Apache-2.0
// Grey pictures for the finder's tests, benchmarks and fuzz seeds: Code 39 symbols of any element
// widths painted at any angle, marks beside them, and the ways scanners and cameras spoil a
// picture (low contrast, uneven light, blur, noise, JPEG), each a step of its own.
#ifndef TALLY_TESTS_GREY_PAGE_H
#define TALLY_TESTS_GREY_PAGE_H

#include <cstdint>
#include <string_view>
#include <vector>

#include "Tallyread.h"

namespace tallytest {

// How a symbol is drawn. Widths are in pixels and may be fractions: edges then fall between
// pixels, which take the share of ink they are covered by.
struct SymbolLook {
  float narrow = 2;
  float ratio = 3;     // wide over narrow
  float gap = 0;       // between characters; 0: one narrow width
  float height = 60;   // of the bars
};

// The pixels across a symbol (its characters as given, start and stop included), quiet zones
// not counted.
float symbolLength(std::string_view characters, const SymbolLook& look);

struct PagePoint {
  float x, y;
};

// A bar of a one-dimensional symbol: from `from` to `to` along it, in pixels.
struct BarSpan {
  float from, to;
};

// The bars of Code 39 characters (start and stop as given), from 0 at the first bar's leading edge.
std::vector<BarSpan> code39Bars(std::string_view characters, const SymbolLook& look);

class GreyPage {
 public:
  GreyPage(int width, int height, std::uint8_t paper = 255);

  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }
  std::uint8_t at(int x, int y) const { return pixels_[index(x, y)]; }
  const std::vector<std::uint8_t>& pixels() const noexcept { return pixels_; }
  // A view of the pixels as pfGrey8, rows width() bytes apart; valid while the page lives.
  TBitmap view() const;
  // The page as an owned bitmap, grey in every channel.
  TBitmap bitmap() const;

  // Paints the characters (start and stop as given) with their first bar's top-left corner at
  // `origin`, the bars turned `degrees` clockwise from upright (90: the symbol reads top to
  // bottom). Returns the corners around the bars, in the order start-top, stop-top, stop-bottom,
  // start-bottom.
  std::vector<PagePoint> paintSymbol(std::string_view characters, const SymbolLook& look, PagePoint origin,
                                     float degrees = 0, std::uint8_t ink = 0);
  // The same for any bars (in order along the symbol), `height` tall.
  std::vector<PagePoint> paintBars(const std::vector<BarSpan>& bars, float height, PagePoint origin, float degrees = 0,
                                   std::uint8_t ink = 0);
  // A dark rectangle, right and bottom excluded.
  void fill(int left, int top, int right, int bottom, std::uint8_t ink = 0);
  // Strokes like a line of print: upright and level bars of letter size along a line from
  // (left, top), `length` pixels long, from a seeded sequence.
  void paintPrint(int left, int top, int length, int size, unsigned seed);

  // The page turned clockwise by quarterTurns quarters, and mirrored left to right.
  GreyPage turned(int quarterTurns) const;
  GreyPage mirrored() const;
  // Maps white to `paper` and black to `ink`, linearly.
  void setContrast(std::uint8_t paper, std::uint8_t ink);
  // Darkens towards one corner: the far corner keeps its grey, the near one keeps `darkest` of it.
  void shade(float darkest);
  // A Gaussian blur of the given standard deviation in pixels.
  void blur(float sigma);
  // Adds Gaussian noise of the given standard deviation, from a seeded sequence.
  void addNoise(float sigma, unsigned seed);
  // Compresses and decompresses the page as a greyscale JPEG of that quality.
  void passThroughJpeg(int quality);

 private:
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }

  int width_;
  int height_;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace tallytest

#endif  // TALLY_TESTS_GREY_PAGE_H
