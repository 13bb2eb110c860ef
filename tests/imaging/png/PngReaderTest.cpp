// SPDX-License-Identifier: Apache-2.0
// The PNG reader: every colour type and depth into the right kind of picture, the budgets checked
// before the picture is allocated, and files that end early.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "GraphicsErrors.h"
#include "InputFile.h"
#include "LoadBudget.h"
#include "PngEncoder.h"
#include "PngReader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using tallyimaging::InputFile;
using tallyimaging::LoadEvents;
using tallyimaging::Picture;
using tallytest::PngColor;
using tallytest::PngPicture;

// Encodes small pictures in memory, reads them back through the PNG reader and compares the result
// pixel by pixel. A table of 3 x 2 pictures covers the kinds that load. The refusals patch the
// header of an encoded file and check both the message and that the memory hook was not called.
// The last tests cut a larger file in half and read one from disk.
constexpr TColor grey(std::uint8_t g) { return rgbColor(g, g, g); }

// The rows are packed samples, top row first, with no filter bytes, and a row begins on a new
// byte. Three pixels therefore take 1 byte at 1 or 2 bits, 3 bytes at 8-bit grey and 9 bytes at
// 8-bit RGB, and the caller must pass two such rows.
PngPicture png3x2(PngColor color, int bitDepth, Bytes rows) {
  PngPicture png;
  png.width = 3;
  png.height = 2;
  png.color = color;
  png.bitDepth = bitDepth;
  png.rows = std::move(rows);
  return png;
}

// The alpha list may be shorter than the palette: colours past its end are opaque. With three
// colours and alpha {255, 0}, the second vanishes into white and the third keeps its colour.
PngPicture withPalette(PngPicture png, std::vector<TColor> palette, Bytes alpha = {}) {
  png.palette = std::move(palette);
  png.paletteAlpha = std::move(alpha);
  return png;
}

// The rows stay in plain top-to-bottom order; InterlacedRgb passes the same bytes as Rgb8 and
// expects the same pixels.
PngPicture interlaced(PngPicture png) {
  png.interlaced = true;
  return png;
}

Picture read(const Bytes& file, LoadEvents* events = nullptr) {
  return tallyimaging::readPng(InputFile("test.png", file), events);
}

struct KindCase {
  const char* name;
  PngPicture png;
  bool grey;                      // loads as a grey picture
  std::array<TColor, 6> pixels;   // left to right, top row first
};

// GoogleTest finds this by overload and prints the case's name in a failure, where it would
// otherwise dump the struct's bytes.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class PngKinds : public testing::TestWithParam<KindCase> {};

TEST_P(PngKinds, LoadIntoTheirPictureWithTransparencyOverWhite) {
  const KindCase& c = GetParam();
  const Picture picture = read(tallytest::encodePng(c.png));
  const TBitmap& bitmap = picture.Bitmap();
  // The size is asserted, so a picture of the wrong size ends the test before pixels outside it
  // are asked for.
  ASSERT_EQ(bitmap.Width(), 3);
  ASSERT_EQ(bitmap.Height(), 2);
  // Checked both ways: a colour case that loads as grey fails just as a grey case that loads as
  // colour does.
  EXPECT_EQ(bitmap.PixelFormat() == pfGrey8, c.grey);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bitmap.Canvas().Pixels(i % 3, i / 3), c.pixels[static_cast<std::size_t>(i)]) << i;
}

const TColor kRed = rgbColor(255, 0, 0);
const TColor kGreen = rgbColor(0, 255, 0);
const TColor kBlue = rgbColor(0, 0, 255);
// 100 at alpha 128 over white: (100 x 128 + 255 x 127 + 127) / 255.
constexpr std::uint8_t kHalfOver100 = 177;

// Packed cases read from the high bit down. In Grey1, 0xA0 starts 1, 0, 1, which is white, black,
// white. In PaletteWithTransparency, 0x18 is 00 01 10 and then two unused bits, so indices 0, 1,
// 2; index 1 has alpha 0 and shows white. Samples of 16 bits come high byte first, so 0x80, 0
// becomes 128. A grey palette must give a grey picture, while one with colours must not.
INSTANTIATE_TEST_SUITE_P(
    ColourTypes, PngKinds,
    testing::Values(
        KindCase{"Grey8", png3x2(PngColor::Grey, 8, {0, 128, 255, 10, 20, 30}), true,
                 {grey(0), grey(128), grey(255), grey(10), grey(20), grey(30)}},
        KindCase{"Grey1", png3x2(PngColor::Grey, 1, {0xA0, 0x40}), true,
                 {grey(255), grey(0), grey(255), grey(0), grey(255), grey(0)}},
        KindCase{"Grey16", png3x2(PngColor::Grey, 16, {0, 0, 0x80, 0, 0xFF, 0xFF, 10, 0, 20, 0, 30, 0}), true,
                 {grey(0), grey(128), grey(255), grey(10), grey(20), grey(30)}},
        KindCase{"GreyAlpha", png3x2(PngColor::GreyAlpha, 8, {0, 255, 0, 0, 100, 128, 255, 255, 50, 255, 0, 255}), true,
                 {grey(0), grey(255), grey(kHalfOver100), grey(255), grey(50), grey(0)}},
        KindCase{"PaletteOfGreys", withPalette(png3x2(PngColor::Palette, 8, {0, 1, 2, 2, 1, 0}), {clBlack, clWhite, grey(128)}),
                 true, {grey(0), grey(255), grey(128), grey(128), grey(255), grey(0)}},
        KindCase{"PaletteWithTransparency",
                 withPalette(png3x2(PngColor::Palette, 2, {0x18, 0x90}), {kRed, kGreen, kBlue}, {255, 0}), false,
                 {kRed, clWhite, kBlue, kBlue, clWhite, kRed}},
        KindCase{"Rgb8", png3x2(PngColor::Rgb, 8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9}), false,
                 {kRed, kGreen, kBlue, rgbColor(1, 2, 3), rgbColor(4, 5, 6), rgbColor(7, 8, 9)}},
        KindCase{"Rgba16",
                 png3x2(PngColor::Rgba, 16,
                        {0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         1, 0, 2, 0, 3, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 100, 0, 100, 0, 100, 0, 0x80, 0}),
                 false, {kRed, clWhite, clWhite, rgbColor(1, 2, 3), clBlack, grey(kHalfOver100)}},
        KindCase{"InterlacedRgb",
                 interlaced(png3x2(PngColor::Rgb, 8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9})), false,
                 {kRed, kGreen, kBlue, rgbColor(1, 2, 3), rgbColor(4, 5, 6), rgbColor(7, 8, 9)}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Files a reader must refuse, each before it allocates ---------------------------------------

std::uint32_t crc32Of(const std::uint8_t* data, std::size_t size) {
  // The CRC-32 that PNG uses: the register starts as all ones, takes the bits lowest first and is
  // inverted at the end.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The subtraction makes a mask from the low bit: 1 gives all ones and applies the polynomial,
    // 0 gives zero and leaves a plain shift.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// PNG stores numbers high byte first: 20000 is written as 00 00 4E 20. The four bytes must already
// exist, as nothing is grown here.
void putBigEndian(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The file with its header's size changed, its check sum made right again, and padding after it.
Bytes declaring(Bytes png, std::uint32_t width, std::uint32_t height, std::size_t padding = 0) {
  constexpr std::size_t kHeaderData = 16;  // signature 8, chunk length 4, "IHDR" 4
  putBigEndian(png, kHeaderData, width);
  putBigEndian(png, kHeaderData + 4, height);
  // The check sum covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12, and sits
  // right after them at 29. It must be worked out after both sizes are in place, or the reader
  // would stop at a CRC error before it looked at them.
  putBigEndian(png, kHeaderData + 13, crc32Of(png.data() + 12, 17));
  // The zeros make the file longer without adding picture data, which raises the limits that
  // depend on the file's size.
  png.resize(png.size() + padding, 0);
  return png;
}

// The caller's optional stays empty unless the reader asks for memory, so it shows whether a
// refusal came before the reservation. A file that loads gives "loaded", which matches none of the
// expected messages.
std::string errorOf(const Bytes& file, std::optional<std::uint64_t>& reserved) {
  LoadEvents events;
  events.reserveMemory = [&](std::uint64_t bytes) { reserved = bytes; };
  try {
    read(file, &events);
  } catch (const tallyimaging::Exception& error) {
    return error.what();
  }
  return "loaded";
}

TEST(PngRefusals, SayWhyBeforeAnythingIsReserved) {
  const Bytes grey1 = tallytest::encodePng(png3x2(PngColor::Grey, 1, {0xA0, 0x40}));
  const Bytes rgb = tallytest::encodePng(png3x2(PngColor::Rgb, 8, Bytes(18, 7)));
  const Bytes grey8 = tallytest::encodePng(png3x2(PngColor::Grey, 8, Bytes(6, 7)));
  Bytes badCrc = grey1;
  badCrc[29] ^= 1;  // inside the header's data
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  };
  // The cases isolate one limit at a time. 16384 x 16384 is exactly the 268435456 pixels allowed,
  // so those files pass the pixel budget and meet a later check. For 16000 x 16000 grey, the
  // decoding is 16000 rows of 16001 bytes, with the filter byte, plus 256000000 bytes of picture:
  // 512016000 in all.
  const std::vector<Case> cases = {
      {"no signature", Bytes(64, 0), "PNG error: Not a PNG file"},
      {"bad check sum", badCrc, "PNG error: IHDR: CRC error"},
      {"cut in the header", Bytes(grey1.begin(), grey1.begin() + 20), "PNG error: the file ends early"},
      {"beyond the pixel budget", declaring(grey1, 20000, 20000), "Image is too large: 20000 x 20000 pixels, the limit is 268435456 pixels"},
      // 2^28 bilevel pixels need 32 MiB of rows, which 70 bytes cannot inflate to.
      {"far more rows than data", declaring(grey1, 16384, 16384),
       "PNG file of " + std::to_string(grey1.size()) + " bytes is too short for a 16384 x 16384 picture (at least "},
      // 780 KiB of data might inflate to the rows of 2^28 RGB pixels, but not so many that 1 GiB of
      // 32-bit pixels is in proportion to it.
      {"more memory than the file's size allows", declaring(rgb, 16384, 16384, 800 << 10),
       "File of " + std::to_string(rgb.size() + (800 << 10)) + " bytes is too small for a 16384 x 16384 picture: loading it needs"},
      // 400 KiB might inflate to the rows of 2^28 grey pixels, and their memory is in proportion,
      // but decoding them would take longer than a file of its size may ask for.
      {"more decoding than the file's size allows", declaring(grey8, 16000, 16000, 400 << 10),
       "File of " + std::to_string(grey8.size() + (400 << 10)) + " bytes asks for 512016000 bytes of decoding"},
  };
  for (const Case& c : cases) {
    std::optional<std::uint64_t> reserved;
    // Only the start is compared, so a case may leave out the figures at the end of its message.
    EXPECT_EQ(errorOf(c.file, reserved).substr(0, c.message.size()), c.message) << c.name;
    EXPECT_FALSE(reserved) << c.name;
  }
}

// Rows whose bytes hardly compress, so that the file's second half holds the bottom rows.
Bytes noisyGreyRows(int width, int height) {
  Bytes rows(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::uint32_t noise = 12345;
  for (std::uint8_t& value : rows) {
    // A fixed seed gives the same rows on every run. The top byte is taken because the low bits of
    // such a generator repeat after short periods.
    noise = noise * 1664525u + 1013904223u;
    value = static_cast<std::uint8_t>(noise >> 24);
  }
  return rows;
}

TEST(PngLoading, ReservesThePictureOnceAndKeepsWhatAFileCutShortHolds) {
  PngPicture png;
  png.width = 64;
  png.height = 512;
  png.rows = noisyGreyRows(png.width, png.height);
  const Bytes whole = tallytest::encodePng(png);
  LoadEvents events;
  std::vector<std::uint64_t> reservations;
  events.reserveMemory = [&](std::uint64_t bytes) { reservations.push_back(bytes); };
  int progressCalls = 0;
  events.progress = [&] { ++progressCalls; };
  const Picture full = read(whole, &events);
  EXPECT_FALSE(events.endedEarly);
  ASSERT_EQ(reservations.size(), 1u);
  // One byte a pixel makes 32768 bytes, and up to 8192 more are accepted for what the reader needs
  // while decoding.
  EXPECT_GE(reservations[0], 64u * 512u);
  EXPECT_LE(reservations[0], 64u * 512u + 8192u);
  // At least 32 calls for 512 rows, or one for every 16 rows on average.
  EXPECT_GE(progressCalls, 512 / 16);

  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  LoadEvents cutEvents;
  const Picture partial = read(cut, &cutEvents);
  EXPECT_TRUE(cutEvents.endedEarly);
  const auto* pixels = static_cast<const std::uint8_t*>(partial.Bitmap().Layout().pixels);
  int sameRows = 0;
  // The rows are compared in memory, taken to lie 64 bytes apart with the top one first. The bound
  // is tested before the comparison, so a full match stops at row 512 and reads nothing beyond it.
  while (sameRows < 512 && std::equal(pixels + sameRows * 64, pixels + sameRows * 64 + 64, png.rows.begin() + sameRows * 64)) {
    ++sameRows;
  }
  EXPECT_GT(sameRows, 512 / 4);  // the top rows as they were...
  EXPECT_LT(sameRows, 512);
  // Half of the noisy data should reach about row 256, so checking white from row 384 leaves a
  // wide margin.
  for (int y = 512 * 3 / 4; y < 512; ++y) {  // ...and white where the data ran out
    for (int x = 0; x < 64; x += 9) EXPECT_EQ(partial.Bitmap().Canvas().Pixels(x, y), clWhite) << x << ", " << y;
  }
}

TEST(PngLoading, ReadsAFileOnDiskAsFromMemory) {
  const Bytes file = tallytest::encodePng(png3x2(PngColor::Rgb, 8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  const std::string name = testing::TempDir() + "/png-reader-test.png";
  {
    std::FILE* out = std::fopen(name.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(file.data(), 1, file.size(), out);
    // Closing flushes the buffered bytes; the reader opens the file by name after that and finds
    // it whole.
    std::fclose(out);
  }
  const Picture fromDisk = tallyimaging::readPng(InputFile(name), nullptr);
  // The file is gone before the pixel is checked, so the picture must hold its own pixels.
  std::remove(name.c_str());
  EXPECT_EQ(fromDisk.Bitmap().Canvas().Pixels(2, 1), rgbColor(7, 8, 9));
}

}  // namespace
