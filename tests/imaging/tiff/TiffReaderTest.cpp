// SPDX-License-Identifier: Apache-2.0
// The TIFF reader: the kinds of page scanners and programs write, every page of a file, the
// budgets checked before a page is allocated, and files that end early.
#include <gtest/gtest.h>

#include <tiff.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "GraphicsErrors.h"
#include "InputFile.h"
#include "TiffEncoder.h"
#include "TiffReader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using tallyimaging::InputFile;
using tallyimaging::LoadEvents;
using tallyimaging::Picture;
using tallytest::TiffPage;

// Builds TIFF files in memory, opens them as a source of pages and checks what reading a page
// gives. One table covers the kinds of page that load. Other tests read several pages from one
// source, whose decoding allowance they share. The refusals and the cut files come from patching
// directory entries in an encoded file, so the encoder need not write broken ones.
constexpr TColor grey(std::uint8_t g) { return rgbColor(g, g, g); }

// The height is always 2, and a test that needs more sets it afterwards together with the rows. A
// row begins on a new byte, so ten 1-bit pixels take two bytes. Samples of 16 bits are given low
// byte first: 0, 0x80 is 0x8000 and loads as 128.
TiffPage page(std::uint32_t width, std::uint16_t photometric, std::uint16_t bits, std::uint16_t samples,
              std::uint16_t compression, Bytes rows) {
  TiffPage p;
  p.width = width;
  p.height = 2;
  p.photometric = photometric;
  p.bitsPerSample = bits;
  p.samplesPerPixel = samples;
  p.compression = compression;
  p.rows = std::move(rows);
  return p;
}

// This marks the last sample as alpha and adds none: the page must already count it, with 2
// samples for grey or 4 for RGB.
TiffPage withAlpha(TiffPage p) {
  p.alphaFollows = true;
  return p;
}

TiffPage withStripsOf(TiffPage p, std::uint32_t rows) {
  p.rowsPerStrip = rows;
  return p;
}

// A colour map of 16-bit channels from 8-bit colours.
TiffPage withColormap(TiffPage p, const std::vector<TColor>& colors) {
  // TIFF keeps the map as all the reds, then all the greens, then all the blues, hence the channel
  // in the outer loop. Multiplying by 257 spreads 8 bits over 16: 255 becomes 65535 and 128
  // becomes 0x8080. The map needs an entry for each possible index, 4 at 2 bits and 256 at 8, even
  // where no pixel uses it.
  for (int channel = 0; channel < 3; ++channel) {
    for (const TColor color : colors) p.colormap.push_back(static_cast<std::uint16_t>(channelOf(color, channel) * 257));
  }
  return p;
}

// Opening does not judge the pages: one of a kind that is not read, or that is too large, throws
// when ReadPage asks for it.
std::unique_ptr<tallyimaging::PageSource> open(const Bytes& file, const tallyimaging::TiffLimits& limits = {}) {
  return tallyimaging::openTiffPages(InputFile("test.tif", file), limits);
}

// The pixels are a vector because the widths differ: 20 pixels for the fax pages, 6 for most
// others and 2 for Rgba16.
struct KindCase {
  const char* name;
  TiffPage page;
  bool grey;                    // loads as a grey picture
  std::vector<TColor> pixels;   // left to right, top row first
};

// Lets GoogleTest name the case in a failure instead of dumping its bytes.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class TiffKinds : public testing::TestWithParam<KindCase> {};

TEST_P(TiffKinds, LoadIntoTheirPicture) {
  const KindCase& c = GetParam();
  const auto pages = open(tallytest::encodeTiff({c.page}));
  ASSERT_EQ(pages->PageCount(), 1);
  const Picture picture = pages->ReadPage(0, nullptr);
  const TBitmap& bitmap = picture.Bitmap();
  ASSERT_EQ(bitmap.Width(), static_cast<int>(c.page.width));
  ASSERT_EQ(bitmap.Height(), 2);
  EXPECT_EQ(bitmap.PixelFormat() == pfGrey8, c.grey);
  // The index runs along the rows: at width 10, pixel 13 is x 3, y 1.
  for (std::size_t i = 0; i < c.pixels.size(); ++i) {
    const int x = static_cast<int>(i % c.page.width);
    const int y = static_cast<int>(i / c.page.width);
    EXPECT_EQ(bitmap.Canvas().Pixels(x, y), c.pixels[i]) << x << ", " << y;
  }
}

const TColor kB = grey(0);
const TColor kW = grey(255);
const TColor kRed = rgbColor(255, 0, 0);
const TColor kBlue = rgbColor(0, 0, 255);
// 100 at alpha 128 over white: (100 x 128 + 255 x 127 + 127) / 255.
constexpr std::uint8_t kHalfOver100 = 177;

// With MinIsWhite a set bit is black: 0xF0, 0x40 starts 1111 0000 01, which is four black, five
// white, one black, and the last six bits are padding. The same bytes as MinIsBlack give the
// opposite colours. At 8 bits MinIsWhite turns 128 into 255 - 128 = 127. Grey4Lzw scales by 17:
// 0x0F, 0x80 holds 0, 15, 8 and gives 0, 255, 136, with the last four bits unused.
INSTANTIATE_TEST_SUITE_P(
    Pages, TiffKinds,
    testing::Values(
        // Ten pixels a row: one whole byte of bits and a part of the next.
        KindCase{"BilevelGroup4MinIsWhite",
                 page(10, PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX4, {0xF0, 0x40, 0x0F, 0x80}), true,
                 {kB, kB, kB, kB, kW, kW, kW, kW, kW, kB, kW, kW, kW, kW, kB, kB, kB, kB, kB, kW}},
        KindCase{"BilevelGroup3", page(10, PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX3, {0xF0, 0x40, 0x0F, 0x80}),
                 true, {kB, kB, kB, kB, kW, kW, kW, kW, kW, kB, kW, kW, kW, kW, kB, kB, kB, kB, kB, kW}},
        KindCase{"BilevelPlainMinIsBlack", page(10, PHOTOMETRIC_MINISBLACK, 1, 1, COMPRESSION_NONE, {0xF0, 0x40, 0x0F, 0x80}),
                 true, {kW, kW, kW, kW, kB, kB, kB, kB, kB, kW, kB, kB, kB, kB, kW, kW, kW, kW, kW, kB}},
        KindCase{"Grey4Lzw", page(3, PHOTOMETRIC_MINISBLACK, 4, 1, COMPRESSION_LZW, {0x0F, 0x80, 0x51, 0x20}), true,
                 {grey(0), grey(255), grey(136), grey(85), grey(17), grey(34)}},
        KindCase{"Grey8MinIsWhiteDeflate", page(3, PHOTOMETRIC_MINISWHITE, 8, 1, COMPRESSION_ADOBE_DEFLATE, {0, 128, 255, 10, 20, 30}),
                 true, {grey(255), grey(127), grey(0), grey(245), grey(235), grey(225)}},
        KindCase{"Grey16PackBits",
                 page(3, PHOTOMETRIC_MINISBLACK, 16, 1, COMPRESSION_PACKBITS, {0, 0, 0, 0x80, 0xFF, 0xFF, 0, 10, 0, 20, 0, 30}),
                 true, {grey(0), grey(128), grey(255), grey(10), grey(20), grey(30)}},
        KindCase{"GreyWithAlpha", withAlpha(page(3, PHOTOMETRIC_MINISBLACK, 8, 2, COMPRESSION_NONE, {0, 255, 0, 0, 100, 128, 255, 255, 50, 255, 0, 255})),
                 true, {grey(0), grey(255), grey(kHalfOver100), grey(255), grey(50), grey(0)}},
        KindCase{"PaletteOfGreys", withColormap(page(3, PHOTOMETRIC_PALETTE, 2, 1, COMPRESSION_NONE, {0x18, 0x90}), {kB, kW, grey(128), kB}),
                 true, {grey(0), grey(255), grey(128), grey(128), grey(255), grey(0)}},
        KindCase{"PaletteOfColours", withColormap(page(3, PHOTOMETRIC_PALETTE, 8, 1, COMPRESSION_LZW, {0, 1, 2, 2, 1, 0}), std::vector<TColor>(256, kRed)),
                 false, {kRed, kRed, kRed, kRed, kRed, kRed}},
        KindCase{"RgbLzwStripOfOneRow",
                 withStripsOf(page(3, PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW, {255, 0, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}), 1),
                 false, {kRed, kBlue, rgbColor(1, 2, 3), rgbColor(4, 5, 6), rgbColor(7, 8, 9), kB}},
        KindCase{"Rgba16", withAlpha(page(1, PHOTOMETRIC_RGB, 16, 4, COMPRESSION_NONE,
                                          {0, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0, 100, 0, 100, 0, 100, 0, 0x80})),
                 false, {kRed, grey(kHalfOver100)}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Several pages ------------------------------------------------------------------------------

TiffPage greyPage(std::uint8_t value) { return page(3, PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_NONE, Bytes(6, value)); }

// Returns the reader's message, or "loaded" if the page was read. Calls on the same source add up,
// since its pages draw on one allowance.
std::string errorOfPage(tallyimaging::PageSource& pages, int index, LoadEvents* events = nullptr) {
  try {
    pages.ReadPage(index, events);
  } catch (const tallyimaging::Exception& error) {
    return error.what();
  }
  return "loaded";
}

TEST(TiffPages, EachIsReadOnItsOwnAndOneThatCannotBeDoesNotStopTheNext) {
  // Four samples of 8 bits for 3 x 2 pixels make 24 bytes. The page is well formed, so its colour
  // kind is the reason it is refused.
  TiffPage cmyk = page(3, PHOTOMETRIC_SEPARATED, 8, 4, COMPRESSION_NONE, Bytes(24, 0));
  const auto pages = open(tallytest::encodeTiff({greyPage(10), cmyk, greyPage(30)}));
  ASSERT_EQ(pages->PageCount(), 3);
  EXPECT_EQ(pages->ReadPage(0, nullptr).Bitmap().Canvas().Pixels(2, 1), grey(10));
  EXPECT_EQ(errorOfPage(*pages, 1), "TIFF error: photometric interpretation 5 is not read (grey, palette and RGB are)");
  // Read after the failure on the same source, to show that a refused page leaves it usable.
  EXPECT_EQ(pages->ReadPage(2, nullptr).Bitmap().Canvas().Pixels(2, 1), grey(30));
}

TEST(TiffPages, TogetherDecodeNoMoreThanTheFileAllows) {
  // Each page of 3 x 2 grey pixels is 6 bytes decoded into a picture of 6 bytes.
  const Bytes file = tallytest::encodeTiff({greyPage(1), greyPage(2), greyPage(3)});
  // With nothing allowed per file byte the limit is 30 whatever the file's size. A page costs 6 +
  // 6 = 12, so the running total is 12, then 24, then 36, and the third page is refused.
  const auto pages = open(file, {.maxPixels = 1u << 20, .work = {.free = 30, .perFileByte = 0}});
  EXPECT_EQ(errorOfPage(*pages, 0), "loaded");
  EXPECT_EQ(errorOfPage(*pages, 1), "loaded");
  EXPECT_EQ(errorOfPage(*pages, 2),
            "File of " + std::to_string(file.size()) + " bytes asks for 36 bytes of decoding; the limit for a file of its size is 30");
}

// ---- Pages a reader must refuse, each before it reserves anything --------------------------------

// The file with the value of a SHORT or LONG tag of its first page set anew.
Bytes withTag(Bytes tiff, std::uint16_t tag, std::uint32_t value) {
  // Reads a number low byte first, so this works on little-endian files, as the encoder's are
  // taken to be. The header holds the first directory's offset at byte 4. The directory is a
  // 2-byte count and then entries of 12 bytes: tag, type, count and value at offsets 0, 2, 4 and
  // 8.
  const auto at = [&](std::size_t offset, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | tiff[offset + static_cast<std::size_t>(i)];
    return v;
  };
  const std::size_t directory = at(4, 4);
  const std::uint32_t entries = at(directory, 2);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + 12 * i;
    if (at(entry, 2) != tag) continue;
    // A SHORT uses the first two bytes of the value field, so a new value for it must fit in 16
    // bits. The value is taken to sit in the entry itself, which holds for a tag with a single
    // number.
    const int bytes = at(entry + 2, 2) == TIFF_SHORT ? 2 : 4;
    for (int b = 0; b < bytes; ++b) tiff[entry + 8 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value >> (8 * b));
    return tiff;
  }
  // A misspelt or absent tag fails the test here, rather than letting an unchanged file pass for a
  // patched one.
  ADD_FAILURE() << "no tag " << tag;
  return tiff;
}

TEST(TiffRefusals, SayWhyBeforeAnythingIsReserved) {
  const Bytes fax = tallytest::encodeTiff({page(16, PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX4, Bytes(4, 0))});
  // Strip data as large as the file lets it be: enough rows for any fax page, but not memory.
  Bytes padded = withTag(withTag(withTag(fax, TIFFTAG_IMAGEWIDTH, 16384), TIFFTAG_IMAGELENGTH, 16384),
                         TIFFTAG_STRIPBYTECOUNTS, 1u << 20);
  // 16384 fax rows at a bit each need 2048 bytes. The 4096 zeros supply them, so the page gets
  // past the check on rows and is refused for its memory.
  padded.resize(padded.size() + 4096, 0);
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  };
  // The sizes are picked so that the check named is the one that answers: 4000 x 60000 is
  // 240000000 pixels, within the pixel budget, but has too many rows for its few bytes.
  const std::vector<Case> cases = {
      {"beyond the pixel budget", withTag(withTag(fax, TIFFTAG_IMAGEWIDTH, 20000), TIFFTAG_IMAGELENGTH, 20000),
       "Image is too large: 20000 x 20000 pixels, the limit is 268435456 pixels"},
      // A fax row takes at least a bit, so 60,000 rows need 7,500 bytes.
      {"far more rows than data", withTag(withTag(fax, TIFFTAG_IMAGEWIDTH, 4000), TIFFTAG_IMAGELENGTH, 60000),
       "TIFF page data of "},
      {"more memory than the file's size allows", padded, "File of " + std::to_string(padded.size()) + " bytes is too small for a 16384 x 16384 picture"},
      {"zero rows per strip", withTag(fax, TIFFTAG_ROWSPERSTRIP, 0), "TIFF error:"},
  };
  for (const Case& c : cases) {
    std::optional<std::uint64_t> reserved;
    LoadEvents events;
    events.reserveMemory = [&](std::uint64_t bytes) { reserved = bytes; };
    // Opening must succeed even for these files; an exception here would escape and fail the test,
    // as the refusal is expected from reading the page.
    const auto pages = open(c.file);
    EXPECT_EQ(errorOfPage(*pages, 0, &events).substr(0, c.message.size()), c.message) << c.name;
    EXPECT_FALSE(reserved) << c.name;
  }
}

TEST(TiffRefusals, FilesThatAreNoTiffAtAll) {
  // The zeros have no byte order mark. The second file has a valid start but puts its directory at
  // 0x7FFFFFFF, far beyond its 8 bytes.
  for (const Bytes& file : {Bytes(64, 0), Bytes{'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F}}) {
    try {
      open(file);
      // Reached when nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << "opened";
    } catch (const tallyimaging::ETIFF& error) {
      EXPECT_EQ(std::string(error.what()).substr(0, 12), "TIFF error: ");
    }
  }
}

// The top byte is widened to unsigned first, because a value of 128 or more shifted by 24 does not
// fit in a signed int.
std::uint32_t littleEndian32(const Bytes& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The file as if it ended inside strip `first`: that strip and the ones after it point past its end.
Bytes withStripsMissingFrom(Bytes tiff, std::uint32_t first) {
  // Takes a little-endian file whose strip offsets are 4-byte numbers. The strips before the first
  // missing one keep their offsets and stay readable, and the file's length does not change.
  const std::size_t directory = littleEndian32(tiff, 4);
  const std::uint32_t entries = tiff[directory] | tiff[directory + 1] << 8;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + 12 * i;
    if ((tiff[entry] | tiff[entry + 1] << 8) != TIFFTAG_STRIPOFFSETS) continue;
    const std::uint32_t count = littleEndian32(tiff, entry + 4);
    // A single offset fits in the entry's value field; with more, that field holds the position of
    // a table instead.
    const std::size_t table = count == 1 ? entry + 8 : littleEndian32(tiff, entry + 8);  // one offset sits in the entry
    // An offset beyond the end by 4096 bytes leaves no byte of the strip to be read.
    const auto pastTheEnd = static_cast<std::uint32_t>(tiff.size() + 4096);
    for (std::uint32_t strip = first; strip < count; ++strip) {
      for (int b = 0; b < 4; ++b) tiff[table + 4 * strip + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(pastTheEnd >> (8 * b));
    }
  }
  return tiff;
}

TEST(TiffLoading, ReservesEachPageAndKeepsWhatAFileCutShortHolds) {
  TiffPage tall;
  tall.width = 64;
  tall.height = 512;
  tall.rowsPerStrip = 16;
  tall.compression = COMPRESSION_LZW;
  // Values run from 0 to 199 and then start again, so neighbouring rows differ and none is 255. A
  // white row can then only be one that was not decoded.
  for (std::uint32_t y = 0; y < tall.height; ++y) tall.rows.insert(tall.rows.end(), 64, static_cast<std::uint8_t>(y % 200));
  const Bytes whole = tallytest::encodeTiff({tall});
  LoadEvents events;
  std::vector<std::uint64_t> reservations;
  events.reserveMemory = [&](std::uint64_t bytes) { reservations.push_back(bytes); };
  int progressCalls = 0;
  events.progress = [&] { ++progressCalls; };
  open(whole)->ReadPage(0, &events);
  EXPECT_FALSE(events.endedEarly);
  ASSERT_EQ(reservations.size(), 1u);
  EXPECT_GE(reservations[0], 64u * 512u);
  // Beyond the 32768 bytes of pixels, the reader may reserve up to two strips of 16 rows, 2048
  // bytes.
  EXPECT_LE(reservations[0], 64u * 512u + 2u * 16u * 64u);
  // One call for each strip of 16 rows, 32 in all.
  EXPECT_EQ(progressCalls, 512 / 16);

  LoadEvents cutEvents;
  // Twelve strips of 16 rows remain, so rows 0 to 191 are whole and row 192 is the first one
  // missing. The rows checked below include both sides of that edge.
  const Picture partial = open(withStripsMissingFrom(whole, 12))->ReadPage(0, &cutEvents);
  EXPECT_TRUE(cutEvents.endedEarly);
  for (int y : {0, 100, 191}) EXPECT_EQ(partial.Bitmap().Canvas().Pixels(5, y), grey(static_cast<std::uint8_t>(y % 200))) << y;
  for (int y : {192, 300, 511}) EXPECT_EQ(partial.Bitmap().Canvas().Pixels(5, y), clWhite) << y;
}

// Plain data has a known size, 3 x 64 = 192 bytes, so a shortfall can be told before decoding.
// Here the page is refused, where the compressed one above keeps its top rows.
TEST(TiffLoading, AnUncompressedPageCutShortIsRefusedAsABitmapIs) {
  TiffPage plain = greyPage(7);
  plain.height = 64;
  // greyPage makes two rows, so a new height needs the rows filled again to match.
  plain.rows.assign(3 * 64, 7);
  plain.rowsPerStrip = 16;  // several strips, whose offsets are a table of their own
  // Starting at strip 0 moves all four strips past the end, which is why the message counts 0
  // bytes of data.
  EXPECT_EQ(errorOfPage(*open(withStripsMissingFrom(tallytest::encodeTiff({plain}), 0)), 0),
            "TIFF page data of 0 bytes is too short for a 3 x 64 picture (at least 192 bytes)");
}

}  // namespace
