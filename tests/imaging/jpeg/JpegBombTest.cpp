// SPDX-License-Identifier: Apache-2.0
// Files that ask for far more work or memory than their data warrants: scans that revisit the
// whole picture again and again, and headers that declare a huge picture over a few bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "HandMadeJpeg.h"
#include "ImageLoading.h"
#include "JpegEncoder.h"
#include "JpegImage.h"
#include "ScratchFolder.h"

namespace tallyimaging {
namespace {

using tallytest::HandMadeComponent;
using tallytest::HandMadeFrame;
using tallytest::HandMadeScan;
using tallytest::dcThenAcScans;
using tallytest::handMadeJpeg;

enum class Outcome { Loads, TooShort, TooManyPasses };

struct BombCase {
  const char* name;
  std::vector<std::uint8_t> file;
  Outcome outcome;
};

void PrintTo(const BombCase& c, std::ostream* out) { *out << c.name; }

HandMadeFrame greyFrame(int width, int height, bool progressive = true) { return {width, height, progressive, {{}}}; }

// Three components, the first sampled twice as densely both ways (4:2:0): 64 x 64 pixels make
// 64 luminance blocks and 16 of each colour.
HandMadeFrame colorFrame() { return {64, 64, true, {{2, 2}, {}, {}}}; }

std::vector<int> times(int count, int component) { return std::vector<int>(static_cast<std::size_t>(count), component); }

// A baseline greyscale file of exactly `bytes` bytes: its one scan holds what the headers leave.
std::vector<std::uint8_t> baselineOfSize(int width, int height, std::size_t bytes) {
  const HandMadeFrame frame = greyFrame(width, height, false);
  const std::size_t headers = handMadeJpeg(frame, {{{0}, 0, 63, 0}}).size();
  return handMadeJpeg(frame, {{{0}, 0, 63, bytes - headers}});
}

std::vector<BombCase> bombCases() {
  return {
      // About a thousand scans over 2^28 pixels in 15 KB: each would be a full pass.
      {"ThousandScansOver2To28Pixels", handMadeJpeg(greyFrame(16384, 16384), dcThenAcScans({0}, times(999, 0), 5)),
       Outcome::TooShort},
      // 2048 x 2048 is 65536 blocks: at least 1024 bytes.
      {"BaselineOneByteShort", baselineOfSize(2048, 2048, 1023), Outcome::TooShort},
      {"BaselineJustLongEnough", baselineOfSize(2048, 2048, 1024), Outcome::Loads},
      // Each scan of a greyscale picture is one pass; 16 are allowed.
      {"GreyDcAndFifteenAcScans", handMadeJpeg(greyFrame(64, 64), dcThenAcScans({0}, times(15, 0))), Outcome::Loads},
      {"GreyDcAndSixteenAcScans", handMadeJpeg(greyFrame(64, 64), dcThenAcScans({0}, times(16, 0))),
       Outcome::TooManyPasses},
      // A scan of one colour component covers a sixth of the blocks: 1 + 90 / 6 = 16 passes.
      {"ColorDcAndNinetyChromaScans", handMadeJpeg(colorFrame(), dcThenAcScans({0, 1, 2}, times(90, 1))),
       Outcome::Loads},
      {"ColorDcAndNinetyOneChromaScans", handMadeJpeg(colorFrame(), dcThenAcScans({0, 1, 2}, times(91, 2))),
       Outcome::TooManyPasses},
      // One luminance scan covers two thirds of them: 1 + 22 x 2 / 3 = 15.7 passes.
      {"ColorDcAndTwentyTwoLuminanceScans", handMadeJpeg(colorFrame(), dcThenAcScans({0, 1, 2}, times(22, 0))),
       Outcome::Loads},
      {"ColorDcAndTwentyFourLuminanceScans", handMadeJpeg(colorFrame(), dcThenAcScans({0, 1, 2}, times(24, 0))),
       Outcome::TooManyPasses},
  };
}

struct Result {
  Outcome outcome;
  std::string message;
};

template <typename LoadStep>
Result resultOf(LoadStep load) {
  try {
    load();
  } catch (const EJPEGTooShort& error) {
    return {Outcome::TooShort, error.what()};
  } catch (const EJPEGTooManyPasses& error) {
    return {Outcome::TooManyPasses, error.what()};
  }
  return {Outcome::Loads, "loaded"};
}

Result resultFromMemory(const std::vector<std::uint8_t>& bytes) {
  return resultOf([&bytes] {
    TJPEGImage jpeg;
    jpeg.LoadFromMemory(bytes);
    TBitmap bitmap;
    jpeg.AssignTo(bitmap);
  });
}

// Through the program's entry point, from a file as the window reads it.
Result resultFromFile(const std::vector<std::uint8_t>& bytes) {
  const tallytest::ScratchFolder folder;
  const std::string name = folder.write("bomb.jpg", bytes);
  return resultOf([&name] { Load(name, kFilterJpeg); });
}

class JpegBomb : public ::testing::TestWithParam<BombCase> {};

TEST_P(JpegBomb, IsRefusedBeforeTheWorkOrLoadsWithinTheBudget) {
  const BombCase& c = GetParam();
  const Result fromMemory = resultFromMemory(c.file);
  EXPECT_EQ(fromMemory.outcome, c.outcome) << fromMemory.message;
  EXPECT_EQ(resultFromFile(c.file).message, fromMemory.message);
}

INSTANTIATE_TEST_SUITE_P(HandMade, JpegBomb, ::testing::ValuesIn(bombCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegBombMessages, NameTheLimits) {
  const auto cases = bombCases();
  EXPECT_EQ(resultFromMemory(cases[0].file).message,
            "JPEG file of " + std::to_string(cases[0].file.size()) +
                " bytes is too short for a 16384 x 16384 picture (at least 65536 bytes)");
  EXPECT_EQ(resultFromMemory(cases[4].file).message, "JPEG file needs more than 16 passes over its picture to decode");
}

// The most compressible honest files, blank pictures, stay well clear of the data check; with
// arithmetic coding a blank block takes far less than a bit, which is why that coding is exempt.
TEST(JpegBlankPictures, LoadWhateverTheirCoding) {
  constexpr int kSize = 2048;
  const std::vector<std::uint8_t> blank(static_cast<std::size_t>(kSize) * kSize, 200);
  for (const tallytest::JpegOptions options : {tallytest::JpegOptions{75, false, false}, tallytest::JpegOptions{75, true, false},
                                              tallytest::JpegOptions{75, true, true}}) {
    SCOPED_TRACE(std::string(options.progressive ? "progressive" : "baseline") + (options.arithmetic ? " arithmetic" : ""));
    const auto file = tallytest::encodeJpeg(kSize, kSize, tallytest::JpegLayout::Greyscale, blank, options);
    TJPEGImage jpeg;
    jpeg.LoadFromMemory(file);
    TBitmap bitmap;
    EXPECT_NO_THROW(jpeg.AssignTo(bitmap)) << file.size() << " bytes";
    EXPECT_EQ(bitmap.Canvas().Pixels(kSize - 1, kSize - 1), rgbColor(200, 200, 200));
  }
}

}  // namespace
}  // namespace tallyimaging
