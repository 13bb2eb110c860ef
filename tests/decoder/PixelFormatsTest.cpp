// SPDX-License-Identifier: Apache-2.0
// Through the shared library: one answer for a picture whatever format and row stride hold it.
// Each view's memory ends at a page nothing may read (or starts right after one), so a read past
// the last byte of the last row, or before the first, faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "BarcodePainter.h"
#include "GuardedViews.h"
#include "Tallyread.h"

namespace {

using tallytest::BarcodeStyle;

struct Band {
  const char* text;
  int rows;
};

// Texts painted on consecutive rows, in the default style.
TBitmap paintBands(const std::vector<Band>& bands) {
  int width = 0;
  int height = 0;
  for (const Band& band : bands) {
    width = std::max(width, tallytest::symbolWidth(band.text));
    height += band.rows;
  }
  TBitmap bitmap;
  bitmap.SetSize(width, height);
  int top = 0;
  for (const Band& band : bands) {
    tallytest::paintSymbol(bitmap, band.text, {}, top, top + band.rows);
    top += band.rows;
  }
  return bitmap;
}

// Every pixel a random grey on its own side of the threshold: dark ones 0 to 166 (at most 498 for
// the three channels), light ones 167 to 255 (at least 501), the levels next to it often.
TBitmap withGreyNoise(TBitmap bitmap) {
  std::mt19937 random(39);
  std::uniform_int_distribution<int> darkLevel(0, 166);
  std::uniform_int_distribution<int> lightLevel(167, 255);
  std::bernoulli_distribution nextToThreshold(0.25);
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      const bool dark = bitmap.Canvas().Pixels(x, y) == clBlack;
      const bool edge = nextToThreshold(random);
      const int level = dark ? (edge ? 166 : darkLevel(random)) : (edge ? 167 : lightLevel(random));
      const auto grey = static_cast<std::uint8_t>(level);
      bitmap.Canvas().SetPixel(x, y, rgbColor(grey, grey, grey));
    }
  }
  return bitmap;
}

TBitmap clean() { return tallytest::paintBarcode("*AB-12*", {}, 20); }
TBitmap needsRepair() { return paintBands({{"*AB?2*", 2}, {"*AB-2*", 1}, {"*AB?2*", 9}}); }

struct Picture {
  const char* name;
  TBitmap (*paint)();
  const char* expected;
};

void PrintTo(const Picture& picture, std::ostream* os) { *os << picture.name; }

class EveryFormat : public testing::TestWithParam<Picture> {};

TEST_P(EveryFormat, GivesTheAnswerOfTheOwnedBitmap) {
  const TBitmap picture = GetParam().paint();
  const std::string expected = GetParam().expected;
  ASSERT_EQ(getImage39Code(&picture), expected) << "owned RGBX";
  tallytest::forEveryGuardedView(picture, [&](const TBitmap& view, const std::string& layout) {
    EXPECT_EQ(getImage39Code(&view), expected) << layout;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, EveryFormat,
    testing::Values(
        Picture{"Clean", clean, "AB-12"},
        Picture{"Turned", [] { return tallytest::rotated180(clean()); }, "AB-12"},
        Picture{"Mirrored", [] { return tallytest::mirrored(clean()); }, "AB-12"},
        Picture{"NeedsRepair", needsRepair, "AB-2"},
        Picture{"TurnedNeedsRepair", [] { return tallytest::rotated180(needsRepair()); }, "AB-2"},
        Picture{"NeverRepaired", [] { return paintBands({{"*A?B*", 12}}); }, ""},
        Picture{"GreyNoise", [] { return withGreyNoise(tallytest::paintBarcode("*NOISE-39*", {3, 7, 3, 9}, 24)); },
                "NOISE-39"},
        // Fewer pixels across than one block of the row scanner, and bars longer than one.
        Picture{"NarrowerThanABlock", [] { return tallytest::paintBarcode("*1*", {1, 2, 1, 3}, 5); }, "1"},
        Picture{"BarsAcrossBlocks", [] { return tallytest::paintBarcode("*Q*", {30, 75, 30, 100}, 7); }, "Q"},
        // The last bar ends in the last column, and the first starts in column 0, which is never read.
        Picture{"TouchesBothEdges", [] { return tallytest::paintBarcode("*Z*", {2, 5, 2, 0}, 3); }, "Z"}),
    [](const testing::TestParamInfo<Picture>& info) { return std::string(info.param.name); });

}  // namespace
