// Loading by the open dialog's filter: the filter picks the reader, whatever the file says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "BarcodePainter.h"
#include "GraphicsErrors.h"
#include "ImageLoading.h"
#include "PictureFiles.h"

namespace {

namespace fs = std::filesystem;

class Loading : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(testing::TempDir()) / ("loading-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    // Names that lie about the contents.
    tallytest::writeBmp(picture_, path("bitmap.jpg"));
    tallytest::writeJpeg(picture_, path("photo.bmp"));
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  static std::string errorOf(const std::string& fileName, int filterIndex) {
    try {
      tallyglass::Load(fileName, filterIndex);
    } catch (const tallyglass::Exception& error) {
      return error.what();
    }
    return "loaded";
  }

  const TBitmap picture_ = tallytest::paintBarcode("*LOAD*", {}, 12);
  fs::path folder_;
};

TEST_F(Loading, TheFilterPicksTheReader) {
  const TBitmap fromBmp = tallyglass::Load(path("bitmap.jpg"), tallyglass::kFilterBmp);
  EXPECT_EQ(fromBmp.Width(), picture_.Width());
  EXPECT_EQ(fromBmp.Canvas().Pixels(0, 0), clWhite);
  EXPECT_STREQ(getImage39Code(&fromBmp), "LOAD");
  const TBitmap fromJpeg = tallyglass::Load(path("photo.bmp"), tallyglass::kFilterJpeg);
  EXPECT_EQ(fromJpeg.Height(), picture_.Height());
  EXPECT_STREQ(getImage39Code(&fromJpeg), "LOAD");
}

TEST_F(Loading, ReportsTheReadersErrors) {
  EXPECT_EQ(errorOf(path("photo.bmp"), tallyglass::kFilterBmp), "Bitmap image is not valid");
  EXPECT_EQ(errorOf(path("bitmap.jpg"), tallyglass::kFilterJpeg), "JPEG error #53");
  for (int filter : {tallyglass::kFilterBmp, tallyglass::kFilterJpeg}) {
    EXPECT_EQ(errorOf(path("absent.bmp"), filter), "Cannot open file " + path("absent.bmp"));
  }
  EXPECT_THROW(tallyglass::Load(path("bitmap.jpg"), 3), std::invalid_argument);
}

}  // namespace
