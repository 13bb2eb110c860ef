// SPDX-License-Identifier: Apache-2.0
// The exported entry point, through the shared library: orientation, repair and start/stop checks.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BarcodePainter.h"
#include "Tallyread.h"

namespace {

using tallytest::BarcodeStyle;

std::string decode(const TBitmap& bitmap) { return getImage39Code(&bitmap); }

// Rows of a picture given as bands: each band is a text painted on `rows` consecutive rows.
struct Band {
  std::string text;  // empty: white rows
  int rows;
};

TBitmap paintBands(const std::vector<Band>& bands, const BarcodeStyle& style = {}) {
  int width = 0;
  int height = 0;
  for (const Band& band : bands) {
    width = std::max(width, tallytest::symbolWidth(band.text, style));
    height += band.rows;
  }
  TBitmap bitmap;
  bitmap.SetSize(width, height);
  int top = 0;
  for (const Band& band : bands) {
    tallytest::paintSymbol(bitmap, band.text, style, top, top + band.rows);
    top += band.rows;
  }
  return bitmap;
}

TEST(Decoder, ReadsASymbolUprightTurnedAndMirrored) {
  const TBitmap upright = tallytest::paintBarcode("*AB-12*");
  EXPECT_EQ(decode(upright), "AB-12");
  EXPECT_EQ(decode(tallytest::rotated180(upright)), "AB-12");
  EXPECT_EQ(decode(tallytest::mirrored(upright)), "AB-12");
}

TEST(Decoder, ReadsEveryCharacterAndKeepsInnerStartStops) {
  EXPECT_EQ(decode(tallytest::paintBarcode("*0123456789 -.$/+%*")), "0123456789 -.$/+%");
  EXPECT_EQ(decode(tallytest::paintBarcode("*ABCDEFGHIJKLMNOPQRSTUVWXYZ*")), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(decode(tallytest::paintBarcode("*A*B*")), "A*B");
}

struct PictureCase {
  const char* name;
  std::vector<Band> bands;  // as printed, top row first
  std::string expected;
  bool turned = false;      // the picture turned by 180 degrees before it is decoded
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class Pictures : public testing::TestWithParam<PictureCase> {};

TEST_P(Pictures, Decode) {
  const TBitmap printed = paintBands(GetParam().bands);
  EXPECT_EQ(decode(GetParam().turned ? tallytest::rotated180(printed) : printed), GetParam().expected);
}

// Height 12 unless a row says otherwise: the middle row is 6, repair reads rows 2 to 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pictures,
    testing::Values(
        PictureCase{"RepairFromARowAboveTheMiddle", {{"*AB?2*", 2}, {"*AB-2*", 1}, {"*AB?2*", 9}}, "AB-2"},
        PictureCase{"RepairSkipsReadingsOfAnotherLength", {{"*AB?2*", 2}, {"*AB2*", 1}, {"*AB?2*", 9}}, ""},
        PictureCase{"RepairAfterAnotherLength", {{"*AB?2*", 2}, {"*AB2*", 1}, {"*AB-2*", 1}, {"*AB?2*", 8}},
                    "AB-2"},
        PictureCase{"EachRowRepairsTheFirstUnreadable", {{"*A??*", 2}, {"*AXY*", 2}, {"*A??*", 8}}, "AXY"},
        PictureCase{"OneRowRepairsOnlyOne", {{"*A??*", 2}, {"*AXY*", 1}, {"*A??*", 9}}, ""},
        PictureCase{"RowsAboveTheRepairRangeAreNotRead", {{"*AXY*", 2}, {"*A??*", 10}}, ""},
        // Height 10: repair starts at row 2 (10 / 6 rounded), not at row 1 (cut down).
        PictureCase{"RepairStartsAtTheRoundedSixth", {{"*AB?2*", 1}, {"*AB-2*", 1}, {"*AB?2*", 8}}, ""},
        // Turned, the good row sits at row 9, inside the repair range 2..12.
        PictureCase{"RepairsASymbolLyingUpsideDown", {{"*AB?2*", 2}, {"*AB-2*", 1}, {"*AB?2*", 9}}, "AB-2", true},
        // Turned, the reverse reading of the middle row starts with the damaged stop character, so
        // it is not repaired, although a repair row would make it start with '*'.
        PictureCase{"UpsideDownReadingIsRepairedOnlyAfterItsStartCheck", {{"*AB?", 2}, {"*AB*", 1}, {"*AB?", 9}}, "",
                    true},
        PictureCase{"UnrepairedWithoutStop", {{"*AB?", 12}}, ""},
        PictureCase{"NoStartAndNothingReversed", {{"AB", 12}}, ""},
        PictureCase{"StartWithoutStop", {{"*AB", 12}}, ""},
        PictureCase{"OnlyStartStops", {{"**", 12}}, ""},
        PictureCase{"OneStartStop", {{"*", 12}}, ""},
        PictureCase{"NoSymbol", {{"", 12}}, ""},
        // Height 3: the middle row is 2 (1.5 rounds to even) and repair starts at row 0.
        PictureCase{"HeightThree", {{"*AB*", 1}, {"", 1}, {"*A?*", 1}}, "AB"}),
    [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

TEST(Decoder, EmptyAndMissingBitmapsGiveTheEmptyText) {
  EXPECT_STREQ(getImage39Code(nullptr), "");
  for (const auto& [width, height] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
    TBitmap bitmap;
    bitmap.SetSize(width, height);
    EXPECT_STREQ(getImage39Code(&bitmap), "") << width << " x " << height;
  }
}

TEST(Decoder, ResultStaysValidUntilTheNextCall) {
  const TBitmap first = tallytest::paintBarcode("*FIRST*");
  const char* result = getImage39Code(&first);
  const std::string copy = result;
  EXPECT_EQ(copy, "FIRST");
  const TBitmap none;
  EXPECT_STREQ(getImage39Code(&none), "");
  EXPECT_STREQ(result, "FIRST");  // a failure does not touch the stored result
  // Nor does another thread's call: each thread has its own result.
  std::thread([] {
    const TBitmap second = tallytest::paintBarcode("*SECOND*");
    EXPECT_STREQ(getImage39Code(&second), "SECOND");
  }).join();
  EXPECT_STREQ(result, "FIRST");
}

}  // namespace
