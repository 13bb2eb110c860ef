// Loading a BMP from a file into a bitmap the caller already holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "BmpReader.h"
#include "HexRows.h"
#include "BmpWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace tallytest;
using tallyglass::LoadBitmapFromFile;

// A file in the temporary folder that is removed again when the test ends.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& name, const Bytes& content)
      : path_(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".bmp")) {
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                 static_cast<std::streamsize>(content.size()));
  }
  ~TemporaryFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  std::string name() const { return path_.string(); }

 private:
  fs::path path_;
};

// A 2 x 1 picture that a failed load must leave alone.
TBitmap previousPicture() {
  TBitmap bitmap;
  bitmap.SetSize(2, 1);
  bitmap.Canvas().SetPixel(0, 0, rgbColor(1, 2, 3));
  return bitmap;
}

BmpFields redPixel() {
  BmpFields fields;
  fields.pixels = paddedRows({{0, 0, 255}});
  return fields;
}

TEST(LoadBitmapFromFile, ReplacesTheBitmapWithTheFilesPicture) {
  const TemporaryFile file("tally-bmp-good", encodeBmp(redPixel()));
  TBitmap bitmap = previousPicture();
  LoadBitmapFromFile(bitmap, file.name());
  EXPECT_EQ(hexRows(bitmap), HexRows{"FF0000"});
}

TEST(LoadBitmapFromFile, MissingFileIsAnOpenErrorNamingIt) {
  const std::string name = (fs::temp_directory_path() / "tally-bmp-no-such-file.bmp").string();
  TBitmap bitmap = previousPicture();
  try {
    LoadBitmapFromFile(bitmap, name);
    FAIL() << "loaded";
  } catch (const tallyglass::EFOpenError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot open file " + name);
  }
  EXPECT_EQ(hexRows(bitmap), hexRows(previousPicture()));
}

TEST(LoadBitmapFromFile, InvalidFileLeavesTheBitmapUnchanged) {
  Bytes cut = encodeBmp(redPixel());
  cut.resize(cut.size() - 2);
  const TemporaryFile file("tally-bmp-cut", cut);
  TBitmap bitmap = previousPicture();
  EXPECT_THROW(LoadBitmapFromFile(bitmap, file.name()), tallyglass::EInvalidGraphic);
  EXPECT_EQ(hexRows(bitmap), hexRows(previousPicture()));
}

}  // namespace
