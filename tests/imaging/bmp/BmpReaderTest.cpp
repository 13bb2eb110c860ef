// SPDX-License-Identifier: Apache-2.0
// The reader against small BMP files written here: the main variants, then the inputs it must refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BmpReader.h"
#include "HexRows.h"
#include "BmpWriter.h"

namespace {

using namespace tallytest;
using tallyimaging::readBmp;

constexpr TColor kRed = rgbColor(255, 0, 0);
constexpr TColor kGreen = rgbColor(0, 255, 0);
constexpr TColor kBlue = rgbColor(0, 0, 255);
// Index 0 is red, 1 green and 2 blue, which is the key to the pixel bytes in the tables below. It
// has to stay above those tables, because objects in one source file are initialised in the order
// they are defined.
const std::vector<TColor> kRgbPalette = {kRed, kGreen, kBlue};

struct GoodCase {
  const char* name;
  BmpFields fields;
  HexRows expected;  // top row first
};

void PrintTo(const GoodCase& c, std::ostream* out) { *out << c.name; }


// Builds a palette picture. A negative height is passed on as it is and marks a picture stored
// from the top row down.
BmpFields indexed(int bits, int width, int height, std::vector<TColor> palette, Bytes pixels) {
  BmpFields fields;
  fields.bitsPerPixel = static_cast<std::uint16_t>(bits);
  fields.width = width;
  fields.height = height;
  // The size is taken before the palette is moved from on the next line; after the move the count
  // could no longer be relied on.
  fields.colorsUsed = static_cast<std::uint32_t>(palette.size());
  fields.palette = std::move(palette);
  fields.pixels = std::move(pixels);
  return fields;
}

// Works on its own copy, so it can wrap any of the builders. Only the header size changes here;
// how the palette or masks are laid out for that size is left to encodeBmp.
BmpFields withHeader(BmpFields fields, std::uint32_t headerSize) {
  fields.headerSize = headerSize;
  return fields;
}

// Builds a picture whose pixels hold colours rather than indexes. Masks go in the order red,
// green, blue and, where there is one, alpha; compression 3 or 6 makes the reader use them.
BmpFields direct(int bits, int width, int height, Bytes pixels, std::uint32_t compression = 0,
               std::vector<std::uint32_t> masks = {}) {
  BmpFields fields;
  fields.bitsPerPixel = static_cast<std::uint16_t>(bits);
  fields.width = width;
  fields.height = height;
  fields.compression = compression;
  fields.masks = std::move(masks);
  fields.pixels = std::move(pixels);
  return fields;
}

BmpFields rle(int bits, int width, int height, Bytes stream) {
  BmpFields fields = indexed(bits, width, height, kRgbPalette, std::move(stream));
  // RLE8 is compression 1 and RLE4 is 2. Any depth other than 8 gets 2, so pass only 8 or 4.
  fields.compression = bits == 8 ? 1 : 2;
  return fields;
}

BmpFields fullFourBitTable() {
  std::vector<TColor> palette(16, kRed);
  palette[15] = kGreen;
  // The high half of a byte is the left pixel: 0xF0 is index 15, green, and then index 0, red.
  // Reading index 15 correctly proves that all 16 entries were taken.
  BmpFields fields = indexed(4, 2, 1, palette, paddedRows({{0xF0}}));
  fields.colorsUsed = 0;  // 0: the whole table of 16
  return fields;
}

BmpFields longTableOneBit() {
  // Three entries where one bit can index two: the third must be skipped, not taken as pixels.
  return indexed(1, 2, 1, kRgbPalette, paddedRows({{0x40}}));
}

// Expected rows run from the top down, but stored rows start at the bottom unless the height is
// negative. Narrow channels are widened by repeating their top bits: in the 555 case the bytes
// 0x10, 0x80 are 0x8010, whose blue is 16, and 16 x 8 + 16 / 4 = 132, or 0x84. In the 565 case
// 0x0400 has green 32, and 32 x 4 + 32 / 16 = 130, or 0x82.
const GoodCase kGoodCases[] = {
    {"OneBitPaddedRows", indexed(1, 3, 2, {clBlack, clWhite}, paddedRows({{0xA0}, {0x60}})),
     {"000000 FFFFFF FFFFFF", "FFFFFF 000000 FFFFFF"}},
    {"TwoBits", indexed(2, 3, 1, {clBlack, kRed, kGreen, kBlue}, paddedRows({{0x6C}})), {"FF0000 00FF00 0000FF"}},
    {"FourBits", indexed(4, 3, 1, kRgbPalette, paddedRows({{0x20, 0x10}})), {"0000FF FF0000 00FF00"}},
    {"EightBitsBottomUp", indexed(8, 2, 2, kRgbPalette, paddedRows({{0, 1}, {2, 0}})),
     {"0000FF FF0000", "FF0000 00FF00"}},
    {"EightBitsTopDown", indexed(8, 2, -2, kRgbPalette, paddedRows({{0, 1}, {2, 0}})),
     {"FF0000 00FF00", "0000FF FF0000"}},
    {"IndexBeyondShortPaletteIsBlack", indexed(8, 3, 1, {kRed, kGreen}, paddedRows({{0, 1, 7}})),
     {"FF0000 00FF00 000000"}},
    {"ColorsUsedZeroMeansFullTable", fullFourBitTable(), {"00FF00 FF0000"}},
    {"TableLongerThanBitsCanIndex", longTableOneBit(), {"FF0000 00FF00"}},
    {"Os2CoreHeaderThreeBytePalette", withHeader(indexed(8, 3, 1, kRgbPalette, paddedRows({{2, 1, 0}})), 12),
     {"0000FF 00FF00 FF0000"}},
    {"Os2ShortHeaderTableCutByPixelOffset",
     withHeader(indexed(8, 3, 1, kRgbPalette, paddedRows({{0, 1, 2}})), 16), {"FF0000 00FF00 0000FF"}},
    {"Version5HeaderIgnoresMasksWhenUncompressed",
     withHeader(indexed(8, 1, 1, kRgbPalette, paddedRows({{2}})), 124), {"0000FF"}},
    {"TwentyFourBitsPaddedRows",
     direct(24, 2, 2, paddedRows({{0, 0, 255, 0, 255, 0}, {255, 0, 0, 255, 255, 255}})),
     {"0000FF FFFFFF", "FF0000 00FF00"}},
    {"TwentyFourBitsTopDown", direct(24, 1, -2, paddedRows({{0, 0, 255}, {255, 0, 0}})), {"FF0000", "0000FF"}},
    {"ThirtyTwoBitsIgnoreFourthByte", direct(32, 2, 1, {0, 0, 255, 77, 255, 0, 0, 0}), {"FF0000 0000FF"}},
    {"SixteenBitsDefaultTo555WithReplication", direct(16, 3, 1, paddedRows({{0x00, 0x7C, 0xE0, 0x03, 0x10, 0x80}})),
     {"FF0000 00FF00 000084"}},
    {"SixteenBit565FieldsAfterInfoHeader",
     direct(16, 3, 1, paddedRows({{0x00, 0xF8, 0xE0, 0x07, 0x00, 0x04}}), 3, {0xF800, 0x07E0, 0x001F}),
     {"FF0000 00FF00 008200"}},
    {"SixteenBitFieldsInside56ByteHeader",
     withHeader(direct(16, 1, 1, paddedRows({{0x1F, 0x00}}), 3, {0x001F, 0x07E0, 0xF800, 0}), 56), {"FF0000"}},
    {"ThirtyTwoBitFieldsInsideVersion4HeaderAnyOrder",
     withHeader(direct(32, 1, 1, {0x40, 0x00, 0x10, 0x20}, 3, {0x000000FF, 0xFF000000, 0x00FF0000}), 108),
     {"402010"}},
    {"ThirtyTwoBitTenBitFieldsKeepTopBits",
     direct(32, 1, 1, {0x01, 0x00, 0xF8, 0x3F}, 3, {0x3FF00000, 0x000FFC00, 0x000003FF}), {"FF8000"}},
    {"AlphaBitFieldsAfterInfoHeader",
     direct(32, 1, 1, {0x11, 0x22, 0x33, 0x44}, 6, {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}), {"223344"}},
    // Bottom row: run of 3, end of line; middle row skipped by a delta to (1, 2); top row: an
    // absolute run of 3 with its pad byte, then end of bitmap. Skipped pixels are black.
    {"Rle8RunsDeltaAbsoluteRun",
     rle(8, 4, 3, {3, 1, 0, 0, 0, 2, 1, 1, 0, 3, 2, 1, 2, 0, 0, 1}),
     {"000000 0000FF 00FF00 0000FF", "000000 000000 000000 000000", "00FF00 00FF00 00FF00 000000"}},
    // Bottom row: alternating run of 5, end of line; top row: delta right by 2, absolute run of 3
    // nibbles.
    {"Rle4RunsDeltaAbsoluteRun", rle(4, 5, 2, {5, 0x12, 0, 0, 0, 2, 2, 0, 0, 3, 0x01, 0x20, 0, 1}),
     {"000000 000000 FF0000 00FF00 0000FF", "00FF00 0000FF 00FF00 0000FF 00FF00"}},
    // A run and an absolute run longer than the row, then a delta past the top: all clipped.
    {"RleRunsAndDeltasPastImageClipped",
     rle(8, 2, 2, {255, 1, 0, 5, 2, 2, 2, 2, 2, 0, 0, 2, 0, 5, 3, 0}), {"000000 000000", "00FF00 00FF00"}},
    {"RleCutShortKeepsWhatWasDecoded", rle(8, 3, 2, {2, 1, 0, 0, 0, 5, 2, 0}),
     {"0000FF FF0000 000000", "00FF00 00FF00 000000"}},
    {"Rle4RunPastRowClipped", rle(4, 3, 1, {255, 0x21, 0, 1}), {"0000FF 00FF00 0000FF"}},
};

class GoodBmp : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodBmp, LoadsAsExpected) {
  const GoodCase& c = GetParam();
  const TBitmap bitmap = readBmp(encodeBmp(c.fields));
  EXPECT_EQ(hexRows(bitmap), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Variants, GoodBmp, testing::ValuesIn(kGoodCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Holds finished bytes instead of fields, because some faults, such as a missing tail or a wrong
// type letter, can only be made after encoding.
struct BadCase {
  const char* name;
  Bytes file;
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }


// Changes the fields before they are encoded, on a copy, so the shared starting pictures stay as
// they are. The plain function pointer accepts only lambdas that capture nothing.
Bytes encodedWith(BmpFields fields, void (*change)(BmpFields&)) {
  change(fields);
  return encodeBmp(fields);
}

// Starting pictures for the bad cases, one for each family: plain colours, RLE and bit fields.
// Like the palette, they must be defined before the table that uses them.
const BmpFields kSmallRgb = direct(24, 2, 2, paddedRows({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}));
const BmpFields kSmallRle = rle(8, 2, 2, {2, 1, 0, 1});
const BmpFields kSmall565 = direct(16, 2, 1, {1, 2, 3, 4}, 3, {0xF800, 0x07E0, 0x001F});

// Intended for shortening; a size larger than the file would instead append zero bytes.
Bytes cutTo(Bytes file, std::size_t size) {
  file.resize(size);
  return file;
}

Bytes withType(Bytes file, char second) {
  file[1] = static_cast<std::uint8_t>(second);
  return file;
}

// Some numbers explained: 14 + 40 + 8 keeps both headers and two of the three 4-byte masks. An
// offset of 30 points inside the headers, which end at 54. The mask 0x0FE0 shares bit 0x0800 with
// red's 0xF800, 0x0015 is 10101 in binary and so has gaps, and 0x1F800 sets a seventeenth bit.
const BadCase kBadCases[] = {
    {"NotBmType", withType(encodeBmp(kSmallRgb), 'A')},
    {"ShorterThanFileHeader", cutTo(encodeBmp(kSmallRgb), 10)},
    {"InfoHeaderCutShort", cutTo(encodeBmp(kSmallRgb), 30)},
    {"PixelsCutShort", cutTo(encodeBmp(kSmallRgb), encodeBmp(kSmallRgb).size() - 3)},
    {"UnknownHeaderSize", encodedWith(kSmallRgb, [](BmpFields& s) { s.headerSize = 66; })},
    {"TwoPlanes", encodedWith(kSmallRgb, [](BmpFields& s) { s.planes = 2; })},
    {"ThreeBitsPerPixel", encodedWith(kSmallRgb, [](BmpFields& s) { s.bitsPerPixel = 3; })},
    {"SixtyFourBitsPerPixel", encodedWith(kSmallRgb, [](BmpFields& s) { s.bitsPerPixel = 64; })},
    {"ZeroWidth", encodedWith(kSmallRgb, [](BmpFields& s) { s.width = 0; })},
    {"NegativeWidth", encodedWith(kSmallRgb, [](BmpFields& s) { s.width = -2; })},
    {"ZeroHeight", encodedWith(kSmallRgb, [](BmpFields& s) { s.height = 0; })},
    {"EmbeddedJpeg", encodedWith(kSmallRgb, [](BmpFields& s) { s.compression = 4; })},
    {"UnknownCompression", encodedWith(kSmallRgb, [](BmpFields& s) { s.compression = 9; })},
    {"Os2HuffmanCompression", encodedWith(kSmallRgb, [](BmpFields& s) { s.headerSize = 64, s.compression = 3; })},
    {"RlePixelOffsetBeyondFile", cutTo(encodedWith(kSmallRle, [](BmpFields& s) { s.pixelOffset = 4000; }), 3000)},
    {"PixelOffsetInsideHeaders", encodedWith(kSmallRgb, [](BmpFields& s) { s.pixelOffset = 30; })},
    {"RleTopDown", encodedWith(kSmallRle, [](BmpFields& s) { s.height = -2; })},
    {"Rle8AtFourBits", encodedWith(kSmallRle, [](BmpFields& s) { s.bitsPerPixel = 4; })},
    {"Rle4AtEightBits", encodedWith(kSmallRle, [](BmpFields& s) { s.compression = 2; })},
    {"BitFieldsAtTwentyFourBits", encodedWith(kSmall565, [](BmpFields& s) { s.bitsPerPixel = 24; })},
    {"BitFieldsMasksMissing", cutTo(encodeBmp(kSmall565), 14 + 40 + 8)},
    {"ZeroMask", encodedWith(kSmall565, [](BmpFields& s) { s.masks[1] = 0; })},
    {"OverlappingMasks", encodedWith(kSmall565, [](BmpFields& s) { s.masks[1] = 0x0FE0; })},
    {"MaskWithAGap", encodedWith(kSmall565, [](BmpFields& s) { s.masks[2] = 0x0015; })},
    {"MaskBeyondSixteenBits", encodedWith(kSmall565, [](BmpFields& s) { s.masks[0] = 0x1F800; })},
};

class BadBmp : public testing::TestWithParam<BadCase> {};

TEST_P(BadBmp, IsRefusedAsInvalid) {
  try {
    readBmp(GetParam().file);
    FAIL() << "loaded";
  } catch (const tallyimaging::EInvalidGraphic& error) {
    // Every kind of damage in the table gives this same text, so the case's name is what tells
    // which check let a file through.
    EXPECT_STREQ(error.what(), "Bitmap image is not valid");
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadBmp, testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the pixel limit is set; the other limits keep their defaults.
tallyimaging::LoadLimits maxPixels(std::uint64_t pixels) { return {.maxPixels = pixels}; }

// The picture has 4 x 3 = 12 pixels, so a limit of 11 must refuse it and a limit of 12 must let it
// load: the limit itself is still allowed.
TEST(BmpPixelBudget, RefusesMorePixelsThanTheLimitNamingBoth) {
  // Three rows of 12 bytes need 36, so these 48 leave no shortage of data that could cause the
  // refusal instead.
  const Bytes file = encodeBmp(direct(24, 4, 3, Bytes(48, 0)));
  try {
    readBmp(file, maxPixels(11));
    FAIL() << "loaded";
  } catch (const tallyimaging::EImageTooLarge& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("4 x 3"), std::string::npos) << message;
    EXPECT_NE(message.find("11"), std::string::npos) << message;
  }
  EXPECT_EQ(readBmp(file, maxPixels(12)).Width(), 4);
}

TEST(BmpPixelBudget, AppliesToRleAsWell) {
  // 100 x 100 is 10000, one more than allowed. The stream is only an end-of-bitmap record, so the
  // limit has to be applied to the declared size and not to the pixels actually decoded.
  EXPECT_THROW(readBmp(encodeBmp(rle(8, 100, 100, {0, 1})), maxPixels(9999)), tallyimaging::EImageTooLarge);
}

// The file is also far too short for its pixels. Expecting EImageTooLarge fixes the order of the
// checks: the pixel count, here under the default limits, comes before the length of the data.
TEST(BmpPixelBudget, OutranksTruncationSoHugeDeclarationsFailAtOnce) {
  // 3 000 000 x 2 000 000 pixels declared in a few dozen bytes.
  EXPECT_THROW(readBmp(encodeBmp(direct(24, 3000000, 2000000, Bytes(16, 0)))), tallyimaging::EImageTooLarge);
}

}  // namespace
