// SPDX-License-Identifier: Apache-2.0
// Reading one pixel row into characters: thresholds, framing and the edges of the bitmap.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BarcodePainter.h"
#include "Code39Dll.h"

namespace {

using tallyread::Direction;
using tallytest::BarcodeStyle;

std::string readRow(const TBitmap& bitmap, int row, Direction direction = Direction::Forward) {
  std::string out;
  tallyread::decodeRow(row, tallyread::kLightThreshold, bitmap, out, direction);
  return out;
}

// Recolours every dark pixel, to put bars right at the threshold.
TBitmap withBarColor(TBitmap bitmap, TColor color) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      if (bitmap.Canvas().Pixels(x, y) == clBlack) bitmap.Canvas().SetPixel(x, y, color);
    }
  }
  return bitmap;
}

TEST(RowScanner, ReadsAPrintedSymbol) {
  const TBitmap bitmap = tallytest::paintBarcode("*AB-12*", {}, 3);
  EXPECT_EQ(readRow(bitmap, 1), "*AB-12*");
  // The same row read as a symbol lying upside down gives each character's mirror image.
  EXPECT_EQ(readRow(tallytest::rotated180(bitmap), 1, Direction::Reverse), "*21-BA*");
}

TEST(RowScanner, AppendsToWhatTheTextHolds) {
  std::string out = "x";
  tallyread::decodeRow(0, tallyread::kLightThreshold, tallytest::paintBarcode("*", {}, 1), out, Direction::Forward);
  EXPECT_EQ(out, "x*");
}

TEST(RowScanner, BrightnessOfExactlyTheThresholdIsDark) {
  const TBitmap symbol = tallytest::paintBarcode("*A*", {}, 1);
  EXPECT_EQ(readRow(withBarColor(symbol, rgbColor(200, 200, 100)), 0), "*A*");  // 500: dark
  EXPECT_EQ(readRow(withBarColor(symbol, rgbColor(200, 200, 101)), 0), "");     // 501: light
}

TEST(RowScanner, LightRowsAndRowsOutsideTheBitmapGiveNothing) {
  TBitmap white;
  white.SetSize(50, 2);
  EXPECT_EQ(readRow(white, 0), "");
  EXPECT_EQ(readRow(TBitmap{}, 0), "");
  const TBitmap symbol = tallytest::paintBarcode("*A*", {}, 2);
  EXPECT_EQ(readRow(symbol, symbol.Height()), "");
  EXPECT_EQ(readRow(symbol, -1), "");
}

TEST(RowScanner, DropsBarsLeftAfterTheLastWholeCharacter) {
  // Two characters are ten bars; two more bars make twelve.
  const BarcodeStyle style{};
  TBitmap bitmap;
  bitmap.SetSize(tallytest::symbolWidth("***", style), 1);
  tallytest::paintSymbol(bitmap, "***", style, 0, 1);
  // Whiten the third character from its third bar on.
  const int thirdCharacter = style.quietZone + 2 * (6 * style.narrow + 3 * style.wide + style.gap);
  const int thirdBar = thirdCharacter + style.narrow + style.wide + style.narrow + style.narrow;
  for (int x = thirdBar; x < bitmap.Width(); ++x) bitmap.Canvas().SetPixel(x, 0, clWhite);
  EXPECT_EQ(readRow(bitmap, 0), "**");
}

TEST(RowScanner, TheLastBarMayTouchTheRightEdge) {
  const BarcodeStyle noQuietZone{2, 5, 2, 0};
  EXPECT_EQ(readRow(tallytest::paintBarcode("*Z*", noQuietZone, 1), 0), "*Z*");
}

TEST(RowScanner, ReadsTheSameWhereverTheRowIsCutForSpeed) {
  // The scanner takes pixels in blocks; edges on either side of a block's end, and runs longer
  // than a block, must read as anywhere else.
  for (int quietZone = 1; quietZone <= 70; ++quietZone) {  // column 0 is never read
    const BarcodeStyle style{1, 3, 1, quietZone};
    EXPECT_EQ(readRow(tallytest::paintBarcode("*A-Z*", style, 1), 0), "*A-Z*") << "quiet zone " << quietZone;
  }
  const BarcodeStyle huge{30, 75, 30, 100};
  EXPECT_EQ(readRow(tallytest::paintBarcode("*Q*", huge, 1), 0), "*Q*");
}

TEST(RowScanner, ColumnZeroIsNeverRead) {
  // A one-pixel stray bar would shift the grouping of everything after it; in column 0 it is unseen.
  const BarcodeStyle style{2, 5, 2, 4};
  TBitmap bitmap = tallytest::paintBarcode("*A*", style, 2);
  bitmap.Canvas().SetPixel(0, 0, clBlack);
  bitmap.Canvas().SetPixel(1, 1, clBlack);
  EXPECT_EQ(readRow(bitmap, 0), "*A*");
  EXPECT_NE(readRow(bitmap, 1), "*A*");
}

// Repair reads one character of a row from a count of its dark runs; it must agree with reading
// the whole row, wherever the runs fall against the blocks and however many bars are left over.
TEST(RowScanner, OneCharacterOfARowReadsAsTheWholeRow) {
  std::vector<TBitmap> pictures;
  for (int quietZone = 1; quietZone <= 70; quietZone += 23) {
    pictures.push_back(tallytest::paintBarcode("*AB-12*", {1, 3, 1, quietZone}, 1));
  }
  pictures.push_back(tallytest::paintBarcode("*Q*", {30, 75, 30, 100}, 1));
  pictures.push_back(tallytest::paintBarcode("*Z*", {2, 5, 2, 0}, 1));
  pictures.push_back(tallytest::paintBarcode("*1*", {1, 2, 1, 3}, 1));
  // Random flecks turn bars into several and add runs, so that rows read other texts and lengths.
  TBitmap flecked = tallytest::paintBarcode("*TALLY-0123456789*", {2, 5, 2, 9}, 24);
  std::mt19937 random(7);
  std::bernoulli_distribution fleck(0.01);
  for (int y = 0; y < flecked.Height(); ++y) {
    for (int x = 0; x < flecked.Width(); ++x) {
      if (fleck(random)) flecked.Canvas().SetPixel(x, y, flecked.Canvas().Pixels(x, y) ^ clWhite);
    }
  }
  pictures.push_back(flecked);

  for (const TBitmap& picture : pictures) {
    const std::optional<tallyread::PixelRows> rows = tallyread::readableRows(&picture);
    ASSERT_TRUE(rows);
    for (int y = 0; y < picture.Height(); ++y) {
      for (const Direction direction : {Direction::Forward, Direction::Reverse}) {
        const std::string whole = readRow(picture, y, direction);
        SCOPED_TRACE(testing::Message() << "row " << y << " of " << picture.Width() << " x " << picture.Height()
                                        << " reads \"" << whole << "\"");
        for (std::size_t index = 0; index < whole.size(); ++index) {
          const auto read = [&](std::size_t length) {
            return tallyread::readOneCharacter(y, tallyread::kLightThreshold, *rows, length, index, direction);
          };
          EXPECT_EQ(read(whole.size()), whole[index]) << "index " << index;
          EXPECT_EQ(read(whole.size() + 1), std::nullopt) << "index " << index;
          if (index + 1 < whole.size()) {
            EXPECT_EQ(read(whole.size() - 1), std::nullopt) << "index " << index;
          }
        }
      }
    }
  }
}

}  // namespace
