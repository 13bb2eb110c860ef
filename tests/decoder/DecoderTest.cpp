// The exported entry point, through the shared library: orientation, repair and start/stop checks.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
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
  std::vector<Band> bands;
  std::string expected;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class Pictures : public testing::TestWithParam<PictureCase> {};

TEST_P(Pictures, Decode) { EXPECT_EQ(decode(paintBands(GetParam().bands)), GetParam().expected); }

// Height 12: the middle row is 6, repair reads rows 2 to 12.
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
        PictureCase{"UnrepairedWithoutStop", {{"*AB?", 12}}, ""},
        PictureCase{"NoStartAndNothingReversed", {{"AB", 12}}, ""},
        PictureCase{"StartWithoutStop", {{"*AB", 12}}, ""},
        PictureCase{"OnlyStartStops", {{"**", 12}}, ""},
        PictureCase{"OneStartStop", {{"*", 12}}, ""},
        PictureCase{"NoSymbol", {{"", 12}}, ""},
        // Height 3: the middle row is 2 (1.5 rounds to even) and repair starts at row 0.
        PictureCase{"HeightThree", {{"*AB*", 1}, {"", 1}, {"*A?*", 1}}, "AB"}),
    [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

TEST(Decoder, RepairsASymbolLyingUpsideDown) {
  const TBitmap picture = paintBands({{"*AB?2*", 2}, {"*AB-2*", 1}, {"*AB?2*", 9}});
  // Turned, the good row sits at row 9, inside the repair range 2..12.
  EXPECT_EQ(decode(tallytest::rotated180(picture)), "AB-2");
}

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
}

}  // namespace
