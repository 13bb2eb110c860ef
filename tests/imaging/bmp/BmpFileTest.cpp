// SPDX-License-Identifier: Apache-2.0
// Loading a BMP from a file into a bitmap the caller already holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "BmpReader.h"
#include "BmpWriter.h"
#include "HexRows.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace tallytest;
using tallyimaging::LoadBitmapFromFile;

// A 2 x 1 picture that a failed load must leave alone.
TBitmap previousPicture() {
  TBitmap bitmap;
  bitmap.SetSize(2, 1);
  bitmap.Canvas().SetPixel(0, 0, rgbColor(1, 2, 3));
  return bitmap;
}

// BMP stores a pixel as blue, green, red, so the bytes 0, 0, 255 are the pure red that the first
// test reads back as FF0000.
BmpFields redPixel() {
  BmpFields fields;
  fields.pixels = paddedRows({{0, 0, 255}});
  return fields;
}

TEST(LoadBitmapFromFile, ReplacesTheBitmapWithTheFilesPicture) {
  const ScratchFolder folder;
  const std::string file = folder.write("good.bmp", encodeBmp(redPixel()));
  TBitmap bitmap = previousPicture();
  LoadBitmapFromFile(bitmap, file);
  EXPECT_EQ(hexRows(bitmap), HexRows{"FF0000"});
}

TEST(LoadBitmapFromFile, MissingFileIsAnOpenErrorNamingIt) {
  const std::string name = (fs::temp_directory_path() / "tally-bmp-no-such-file.bmp").string();
  TBitmap bitmap = previousPicture();
  try {
    LoadBitmapFromFile(bitmap, name);
    FAIL() << "loaded";
  } catch (const tallyimaging::EFOpenError& error) {
    // The whole text is compared, so the error has to give the name back exactly as it was passed
    // in, without making it absolute or changing its separators.
    EXPECT_EQ(std::string(error.what()), "Cannot open file " + name);
  }
  EXPECT_EQ(hexRows(bitmap), hexRows(previousPicture()));
}

TEST(LoadBitmapFromFile, InvalidFileLeavesTheBitmapUnchanged) {
  Bytes cut = encodeBmp(redPixel());
  // A row of one three-byte pixel is padded to four bytes. Cutting one byte would take only the
  // padding; cutting two also takes the last colour byte, so the pixel itself is incomplete.
  cut.resize(cut.size() - 2);
  const ScratchFolder folder;
  const std::string file = folder.write("cut.bmp", cut);
  TBitmap bitmap = previousPicture();
  EXPECT_THROW(LoadBitmapFromFile(bitmap, file), tallyimaging::EInvalidGraphic);
  EXPECT_EQ(hexRows(bitmap), hexRows(previousPicture()));
}

}  // namespace
