// SPDX-License-Identifier: Apache-2.0
// The public bitmap type: owned RGBX pixels, read-only views of a caller's memory in every format,
// and what copies, moves and resizes do with each.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "FormatBytes.h"
#include "Tallyread.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Three by two colours, every channel different, so that a swapped channel or row shows.
const TColor kColors[2][3] = {{rgbColor(10, 20, 30), rgbColor(40, 50, 60), rgbColor(70, 80, 90)},
                               {rgbColor(100, 110, 120), rgbColor(130, 140, 150), rgbColor(160, 170, 180)}};

// The colour a view should give back for one painted in this format. Grey holds a single channel,
// and the tests expect red to fill all three: rgbColor(10, 20, 30) comes back as (10, 10, 10).
TColor asStored(TColor color, TPixelFormat format) {
  return format == pfGrey8 ? rgbColor(redOf(color), redOf(color), redOf(color)) : color;
}

// The size has to be set first, because SetPixel ignores points outside the bitmap.
TBitmap ownedColors() {
  TBitmap bitmap;
  bitmap.SetSize(3, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) bitmap.Canvas().SetPixel(x, y, kColors[y][x]);
  }
  return bitmap;
}

class EveryFormat : public testing::TestWithParam<TPixelFormat> {};

TEST_P(EveryFormat, AViewReadsTheCallersPixelsInPlaceAndNeverWritesThem) {
  const TPixelFormat format = GetParam();
  // Five spare bytes per row make the stride differ from the row's own length: 8 for grey, 17 for
  // RGBX. Code that steps by width instead of stride then reads the wrong second row.
  const std::size_t stride = 3 * static_cast<std::size_t>(bytesPerPixel(format)) + 5;
  Bytes memory = tallytest::pixelBytes(ownedColors(), format, static_cast<std::ptrdiff_t>(stride));
  // The whole buffer is kept, row padding included, so a stray write between the rows shows up as
  // well.
  const Bytes before = memory;
  TBitmap view = TBitmap::View(memory.data(), 3, 2, static_cast<std::ptrdiff_t>(stride), format);

  EXPECT_TRUE(view.IsView());
  // The same address proves that the view refers to the caller's bytes and holds no copy of them.
  EXPECT_EQ(view.Layout().pixels, memory.data());
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(view.Canvas().Pixels(x, y), asStored(kColors[y][x], format)) << x << "," << y;
  }
  // Column 3 is the first one past the width. Reads outside give clInvalidColor instead of
  // touching memory.
  EXPECT_EQ(view.Canvas().Pixels(3, 0), clInvalidColor);
  EXPECT_EQ(view.Canvas().Pixels(0, -1), clInvalidColor);

  // Writing to a view is silently dropped; the comparison with `before` below is what checks it.
  view.Canvas().SetPixel(1, 1, clBlack);
  // The non-const ScanLine would hand out a writable pointer, so a view gives null. The const one
  // gives a row only for pfRGBX32, the format whose bytes can be read directly as TColor; as_const
  // is needed to pick that overload.
  EXPECT_EQ(view.ScanLine(0), nullptr);
  EXPECT_EQ(std::as_const(view).ScanLine(0) != nullptr, format == pfRGBX32);
  EXPECT_EQ(memory, before);

  const TBitmap copy = view;  // another view of the same memory
  EXPECT_EQ(copy.Layout().pixels, memory.data());

  // Resizing makes the bitmap its own, as colours, and leaves the caller's memory alone.
  view.SetSize(4, 2);
  EXPECT_FALSE(view.IsView());
  EXPECT_EQ(view.PixelFormat(), pfRGBX32);
  // Pixels are converted during the resize, so a grey view's (160, 170, 180) has become (160, 160,
  // 160). Column 3 did not exist before and starts white.
  EXPECT_EQ(view.Canvas().Pixels(2, 1), asStored(kColors[1][2], format));
  EXPECT_EQ(view.Canvas().Pixels(3, 1), clWhite);
  EXPECT_EQ(memory, before);
}

std::string nameOf(const testing::TestParamInfo<TPixelFormat>& info) { return tallytest::formatName(info.param); }

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, testing::ValuesIn(tallytest::kAllFormats), nameOf);

TEST(OwnedBitmap, ResizingKeepsTheSharedPixelsAndWhitensTheRest) {
  TBitmap bitmap;
  EXPECT_EQ(bitmap.Width(), 0);
  EXPECT_FALSE(bitmap.IsView());
  bitmap.SetSize(3, 2);
  EXPECT_EQ(bitmap.Canvas().Pixels(2, 1), clWhite);
  bitmap.Canvas().SetPixel(1, 1, rgbColor(1, 2, 3) | 0xFF000000);  // the top byte is dropped
  bitmap.Canvas().SetPixel(3, 0, clBlack);                         // outside: ignored
  // ScanLine shows the stored value itself, so a top byte that had been kept would make this
  // comparison fail.
  EXPECT_EQ(bitmap.ScanLine(1)[1], rgbColor(1, 2, 3));
  // Going from 3 x 2 to 2 x 3 shortens the rows from 12 bytes to 8, so pixel (1, 1) moves in
  // memory and survives only if rows are copied one by one. Row 2 is new and must be white.
  bitmap.SetSize(2, 3);
  EXPECT_EQ(bitmap.Canvas().Pixels(1, 1), rgbColor(1, 2, 3));
  EXPECT_EQ(bitmap.Canvas().Pixels(1, 2), clWhite);
  EXPECT_EQ(bitmap.Stride(), 2 * 4);
  // A negative size is refused before anything changes: the width is still 2 afterwards.
  EXPECT_THROW(bitmap.SetSize(-1, 2), std::invalid_argument);
  EXPECT_THROW(bitmap.SetSizeForOverwrite(2, -1), std::invalid_argument);
  EXPECT_EQ(bitmap.Width(), 2);
}

// At an unchanged size SetSizeForOverwrite must neither reallocate nor clear: the row pointer and
// the last pixel, (4, 3), both stay as they were.
TEST(OwnedBitmap, OverwritingAtTheSameSizeKeepsThePixelsItHas) {
  TBitmap bitmap;
  bitmap.SetSize(5, 4);
  bitmap.Canvas().SetPixel(4, 3, rgbColor(9, 8, 7));
  const TColor* before = bitmap.ScanLine(0);
  bitmap.SetSizeForOverwrite(5, 4);
  EXPECT_EQ(bitmap.ScanLine(0), before);
  EXPECT_EQ(bitmap.Canvas().Pixels(4, 3), rgbColor(9, 8, 7));
}

TEST(OwnedBitmap, CopiesOwnTheirPixelsAndMovesLeaveTheSourceEmpty) {
  TBitmap original;
  original.SetSize(4, 4);
  TBitmap copy = original;
  copy.Canvas().SetPixel(0, 0, clBlack);
  EXPECT_EQ(original.Canvas().Pixels(0, 0), clWhite);
  EXPECT_NE(copy.ScanLine(0), original.ScanLine(0));

  // Taken before the move, to show that the storage itself changes hands and no pixels are copied.
  const TColor* pixels = copy.ScanLine(0);
  TBitmap moved = std::move(copy);
  EXPECT_EQ(moved.ScanLine(0), pixels);
  EXPECT_EQ(copy.Width(), 0);  // NOLINT(bugprone-use-after-move): moved-from state is documented
  EXPECT_EQ(copy.Layout().pixels, nullptr);
  // Copy assignment replaces pixels the target already owns: (0, 0) was white in `original` and
  // black in `moved`.
  original = moved;
  EXPECT_EQ(original.Canvas().Pixels(0, 0), clBlack);
}

TEST(OwnedBitmap, LargePixelStorageStartsOnAHugePageBoundary) {
  TBitmap bitmap;
  bitmap.SetSizeForOverwrite(1024, 1024);  // 4 MiB
  // The address must be a multiple of 2 MiB (2 << 20 bytes), half of what this bitmap needs.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bitmap.ScanLine(0)) % (std::uintptr_t{2} << 20), 0u);
  EXPECT_EQ(bitmap.Layout().owned, 1u);
  EXPECT_EQ(bitmap.Layout().size, sizeof(TallyreadBitmap));
}

// Each refused call breaks one rule: negative width, stride shorter than a row, null pixels for a
// non-empty picture, unknown format.
TEST(BitmapView, RefusesAViewThatDoesNotFitItsMemory) {
  const Bytes memory(64);
  EXPECT_THROW(TBitmap::View(memory.data(), -1, 2, 8, pfGrey8), std::invalid_argument);
  EXPECT_THROW(TBitmap::View(memory.data(), 4, 2, 11, pfRGB24), std::invalid_argument);  // a row is 12 bytes
  EXPECT_THROW(TBitmap::View(nullptr, 4, 2, 16, pfRGBX32), std::invalid_argument);
  EXPECT_THROW(TBitmap::View(memory.data(), 4, 2, 16, static_cast<TPixelFormat>(0)), std::invalid_argument);
  // Row 2 would start at PTRDIFF_MAX - 1, so its four bytes run past the largest offset. The check
  // must notice this without overflowing itself.
  EXPECT_THROW(TBitmap::View(memory.data(), 4, 3, PTRDIFF_MAX / 2, pfGrey8), std::invalid_argument);
  // Null pixels are accepted when the view is empty, since there is nothing to read.
  EXPECT_EQ(TBitmap::View(nullptr, 0, 0, 0, pfGrey8).Width(), 0);
}

}  // namespace
