// SPDX-License-Identifier: Apache-2.0
// The JPEG loader on fixtures it writes itself with libjpeg's compression side.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE first, and jerror.h needs jpeglib.h.
#include <jpeglib.h>
#include <jerror.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "JpegDecompressor.h"
#include "JpegEncoder.h"
#include "JpegImage.h"
#include "ScratchFolder.h"

namespace tallyimaging {
namespace {

using tallytest::JpegLayout;
using tallytest::JpegOptions;
using tallytest::encodeJpeg;
using tallytest::samplesPerPixel;

// A smooth picture, so that compression error stays small and every channel varies.
std::vector<std::uint8_t> smoothSamples(int width, int height, JpegLayout layout) {
  const int channels = samplesPerPixel(layout);
  std::vector<std::uint8_t> samples;
  samples.reserve(static_cast<std::size_t>(width * height * channels));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int values[4] = {x * 255 / (width - 1), y * 255 / (height - 1), (x + y) * 255 / (width + height - 2),
                             255 - y * 128 / (height - 1)};
      for (int channel = 0; channel < channels; ++channel) samples.push_back(static_cast<std::uint8_t>(values[channel]));
    }
  }
  return samples;
}

// The colour a loader should show for one pixel of the source samples.
TColor expectedColor(const std::uint8_t* pixel, JpegLayout layout) {
  switch (layout) {
    case JpegLayout::Greyscale: return rgbColor(pixel[0], pixel[0], pixel[0]);
    case JpegLayout::Rgb: return rgbColor(pixel[0], pixel[1], pixel[2]);
    case JpegLayout::AdobeCmyk: {
      const auto lit = [&](int channel) { return static_cast<std::uint8_t>(pixel[channel] * pixel[3] / 255); };
      return rgbColor(lit(0), lit(1), lit(2));
    }
  }
  return clBlack;
}

// Largest difference of any channel between bitmap and the source, over the first rows rows.
int worstDifference(const TBitmap& bitmap, const std::vector<std::uint8_t>& samples, JpegLayout layout, int rows) {
  const int channels = samplesPerPixel(layout);
  int worst = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TColor expected = expectedColor(&samples[static_cast<std::size_t>((y * bitmap.Width() + x) * channels)], layout);
      const TColor actual = bitmap.Canvas().Pixels(x, y);
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(channelOf(actual, c) - channelOf(expected, c)));
    }
  }
  return worst;
}

bool everyTopByteIsZero(const TBitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      if ((bitmap.ScanLine(y)[x] >> 24) != 0) return false;
    }
  }
  return true;
}

bool isGrey(const TBitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TColor color = bitmap.Canvas().Pixels(x, y);
      if (redOf(color) != greenOf(color) || greenOf(color) != blueOf(color)) return false;
    }
  }
  return true;
}

TBitmap decode(const std::vector<std::uint8_t>& file) {
  TJPEGImage jpeg;
  jpeg.LoadFromMemory(file);
  TBitmap bitmap;
  jpeg.AssignTo(bitmap);
  return bitmap;
}

// ---- Round trips ---------------------------------------------------------------------------

struct RoundTripCase {
  const char* name;
  JpegLayout layout;
  JpegOptions options;
};

const RoundTripCase kRoundTrips[] = {
    {"BaselineColor", JpegLayout::Rgb, {95, false, false}},
    {"ProgressiveColor", JpegLayout::Rgb, {95, true, false}},
    {"ArithmeticColor", JpegLayout::Rgb, {95, false, true}},
    {"ProgressiveArithmeticColor", JpegLayout::Rgb, {95, true, true}},
    {"Greyscale", JpegLayout::Greyscale, {95, false, false}},
    {"ProgressiveGreyscale", JpegLayout::Greyscale, {95, true, false}},
    {"AdobeCmyk", JpegLayout::AdobeCmyk, {95, false, false}},
};

void PrintTo(const RoundTripCase& testCase, std::ostream* out) { *out << testCase.name; }

class JpegRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Sizes that are not whole blocks or MCUs exercise libjpeg's edge padding.
TEST_P(JpegRoundTrip, DecodesAtFullSizeWithCloseColors) {
  const RoundTripCase& testCase = GetParam();
  constexpr int kWidth = 61;
  constexpr int kHeight = 37;
  const auto samples = smoothSamples(kWidth, kHeight, testCase.layout);
  const auto file = encodeJpeg(kWidth, kHeight, testCase.layout, samples, testCase.options);

  TJPEGImage jpeg;
  jpeg.LoadFromMemory(file);
  EXPECT_EQ(jpeg.Width(), kWidth);
  EXPECT_EQ(jpeg.Height(), kHeight);
  TBitmap bitmap;
  jpeg.AssignTo(bitmap);
  ASSERT_EQ(bitmap.Width(), kWidth);
  ASSERT_EQ(bitmap.Height(), kHeight);
  EXPECT_LE(worstDifference(bitmap, samples, testCase.layout, kHeight), 12);
  EXPECT_TRUE(everyTopByteIsZero(bitmap));
  if (testCase.layout == JpegLayout::Greyscale) {
    EXPECT_TRUE(isGrey(bitmap));
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JpegRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(JpegImageFile, LoadsFromFileAndNamesAMissingOne) {
  const auto samples = smoothSamples(20, 10, JpegLayout::Rgb);
  const tallytest::ScratchFolder folder;
  TJPEGImage jpeg;
  jpeg.LoadFromFile(folder.write("picture.jpg", encodeJpeg(20, 10, JpegLayout::Rgb, samples)));
  EXPECT_EQ(jpeg.Width(), 20);
  EXPECT_EQ(jpeg.Height(), 10);

  const std::string missing = "/nonexistent-folder/missing.jpg";
  try {
    jpeg.LoadFromFile(missing);
    FAIL() << "no error for a missing file";
  } catch (const EFOpenError& error) {
    EXPECT_STREQ(error.what(), ("Cannot open file " + missing).c_str());
  }
}

// ---- Damaged and foreign input ---------------------------------------------------------------

struct TruncationCase {
  const char* name;
  JpegOptions options;
};

// Offset of the last scan header; entropy-coded data never holds 0xFF 0xDA.
std::size_t lastScanStart(const std::vector<std::uint8_t>& file) {
  std::size_t at = file.size() - 2;
  while (at > 0 && !(file[at] == 0xFF && file[at + 1] == 0xDA)) --at;
  return at;
}

// Cut inside entropy-coded data: a cut inside a marker segment is a fatal error, not a warning.
std::vector<std::uint8_t> cutInLastScan(std::vector<std::uint8_t> file) {
  file.resize((lastScanStart(file) + file.size()) / 2);
  return file;
}

void PrintTo(const TruncationCase& testCase, std::ostream* out) { *out << testCase.name; }

class JpegTruncated : public ::testing::TestWithParam<TruncationCase> {};

// Premature end is a libjpeg warning: the picture loads as far as it got, and nothing is printed.
TEST_P(JpegTruncated, LoadsSilentlyWithTheDecodedPart) {
  constexpr int kSize = 64;
  const auto samples = smoothSamples(kSize, kSize, JpegLayout::Rgb);
  const auto file = cutInLastScan(encodeJpeg(kSize, kSize, JpegLayout::Rgb, samples, GetParam().options));

  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  TBitmap bitmap;
  EXPECT_NO_THROW(bitmap = decode(file));
  const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "");
  ASSERT_EQ(bitmap.Width(), kSize);
  ASSERT_EQ(bitmap.Height(), kSize);
  EXPECT_TRUE(everyTopByteIsZero(bitmap));
  EXPECT_LE(worstDifference(bitmap, samples, JpegLayout::Rgb, 8), 12);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JpegTruncated,
                         ::testing::Values(TruncationCase{"Baseline", {90, false, false}},
                                           TruncationCase{"Progressive", {90, true, false}}),
                         [](const ::testing::TestParamInfo<TruncationCase>& info) { return std::string(info.param.name); });

// A minimal 1 x 1 24-bit BMP, as a user might pick under the wrong filter.
std::vector<std::uint8_t> tinyBmp() {
  std::vector<std::uint8_t> bmp = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                                   40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};  // info header start
  bmp.resize(54, 0);
  bmp.insert(bmp.end(), {0, 0, 255, 0});  // one red pixel and row padding
  return bmp;
}

struct ForeignCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  int code;
};

// The message numbers are libjpeg's; the viewer shows them as "JPEG error #N".
TEST(JpegRefused, ForeignAndEmptyInputGivesLibjpegsMessageNumber) {
  static_assert(JERR_NO_SOI == 53, "the BMP-under-JPG message number users see");
  const ForeignCase cases[] = {
      {"BMP file", tinyBmp(), 53},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, JERR_NO_SOI},
      {"empty", {}, JERR_INPUT_EMPTY},
      {"start marker only", {0xFF, 0xD8}, JERR_NO_IMAGE},
      {"start then end", {0xFF, 0xD8, 0xFF, 0xD9}, JERR_NO_IMAGE},
  };
  for (const ForeignCase& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    TJPEGImage jpeg;
    try {
      jpeg.LoadFromMemory(testCase.bytes);
      ADD_FAILURE() << "accepted";
    } catch (const EJPEG& error) {
      EXPECT_EQ(error.code(), testCase.code);
      EXPECT_EQ(std::string(error.what()), "JPEG error #" + std::to_string(testCase.code));
    }
    EXPECT_EQ(jpeg.Width(), 0);
  }
}

// ---- Limits and failures after the header ----------------------------------------------------

// Offset of the first marker segment with this code (0xFF followed by it) before the image data.
std::size_t findSegment(const std::vector<std::uint8_t>& file, std::uint8_t marker) {
  std::size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    if (file[at + 1] == marker) return at;
    if (file[at + 1] == 0xDA) break;
    at += 2 + (static_cast<std::size_t>(file[at + 2]) << 8 | file[at + 3]);
  }
  ADD_FAILURE() << "no marker 0xFF" << std::hex << int{marker};
  return 0;
}

std::vector<std::uint8_t> withDeclaredSize(std::vector<std::uint8_t> file, int width, int height) {
  const std::size_t frame = findSegment(file, 0xC0);
  file[frame + 5] = static_cast<std::uint8_t>(height >> 8);
  file[frame + 6] = static_cast<std::uint8_t>(height);
  file[frame + 7] = static_cast<std::uint8_t>(width >> 8);
  file[frame + 8] = static_cast<std::uint8_t>(width);
  return file;
}

TEST(JpegBudget, RefusesMorePixelsThanAllowedAndAcceptsExactlyTheLimit) {
  const auto file = encodeJpeg(200, 100, JpegLayout::Greyscale, smoothSamples(200, 100, JpegLayout::Greyscale));
  TJPEGImage jpeg;
  jpeg.LoadFromMemory(file);
  TBitmap bitmap;
  jpeg.SetMaxPixels(200 * 100 - 1);
  EXPECT_THROW(jpeg.AssignTo(bitmap), EImageTooLarge);
  jpeg.SetMaxPixels(200 * 100);
  jpeg.AssignTo(bitmap);
  EXPECT_EQ(bitmap.Width(), 200);
}

// A few hundred bytes that declare 65000 x 65000 pixels: refused from the header alone, before
// any pixel storage (16 GiB) or decoding time is spent.
TEST(JpegBudget, HugeDeclaredSizeIsRefusedAtOnce) {
  const auto small = encodeJpeg(16, 16, JpegLayout::Rgb, smoothSamples(16, 16, JpegLayout::Rgb));
  TJPEGImage jpeg;
  jpeg.LoadFromMemory(withDeclaredSize(small, 65000, 65000));
  EXPECT_EQ(jpeg.Width(), 65000);
  EXPECT_EQ(jpeg.Height(), 65000);
  TBitmap bitmap;
  const auto started = std::chrono::steady_clock::now();
  try {
    jpeg.AssignTo(bitmap);
    FAIL() << "accepted";
  } catch (const EImageTooLarge& error) {
    EXPECT_NE(std::string(error.what()).find("65000 x 65000"), std::string::npos) << error.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

// The quantisation table segment turned into an application segment, which libjpeg skips.
std::vector<std::uint8_t> withoutQuantisationTables(std::vector<std::uint8_t> file) {
  file[findSegment(file, 0xDB) + 1] = 0xE5;
  return file;
}

// The last scan repeated until the file has far more scans than the limit.
std::vector<std::uint8_t> withRepeatedLastScan(std::vector<std::uint8_t> file, int copies) {
  const std::size_t lastScan = lastScanStart(file);
  const std::vector<std::uint8_t> scan(file.begin() + static_cast<std::ptrdiff_t>(lastScan), file.end() - 2);
  std::vector<std::uint8_t> result(file.begin(), file.end() - 2);
  for (int i = 0; i < copies; ++i) result.insert(result.end(), scan.begin(), scan.end());
  result.insert(result.end(), {0xFF, 0xD9});
  return result;
}

enum class Failure { TooLarge, LibjpegError, TooMuchWork };

struct LateFailureCase {
  const char* name;
  std::vector<std::uint8_t> file;
  Failure failure;
};

// Errors that only decoding finds, and the budget, must leave the caller's bitmap as it was.
TEST(JpegLateFailure, LeavesTheBitmapUnchanged) {
  const auto samples = smoothSamples(32, 24, JpegLayout::Rgb);
  const auto baseline = encodeJpeg(32, 24, JpegLayout::Rgb, samples);
  const auto progressive = encodeJpeg(32, 24, JpegLayout::Rgb, samples, {90, true, false});
  const LateFailureCase cases[] = {
      {"over the pixel budget", baseline, Failure::TooLarge},
      {"no quantisation table", withoutQuantisationTables(baseline), Failure::LibjpegError},
      {"too many scans", withRepeatedLastScan(progressive, 1100), Failure::TooMuchWork},
  };
  for (const LateFailureCase& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    TJPEGImage jpeg;
    jpeg.LoadFromMemory(testCase.file);
    if (testCase.failure == Failure::TooLarge) jpeg.SetMaxPixels(32 * 24 - 1);
    // A file of a few kilobytes that may do a hundred thousand units of work, a fraction of what
    // its scans ask.
    if (testCase.failure == Failure::TooMuchWork) jpeg.SetLimits({.freeWork = 100'000, .workPerFileByte = 0});
    TBitmap bitmap;
    bitmap.SetSize(3, 2);
    bitmap.Canvas().SetPixel(1, 1, rgbColor(10, 20, 30));
    switch (testCase.failure) {
      case Failure::TooLarge: EXPECT_THROW(jpeg.AssignTo(bitmap), EImageTooLarge); break;
      case Failure::LibjpegError: EXPECT_THROW(jpeg.AssignTo(bitmap), EJPEG); break;
      case Failure::TooMuchWork: EXPECT_THROW(jpeg.AssignTo(bitmap), EJPEGTooMuchWork); break;
    }
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.Canvas().Pixels(1, 1), rgbColor(10, 20, 30));
    EXPECT_EQ(bitmap.Canvas().Pixels(0, 0), clWhite);
  }
}

// Repeated scans are only a warning: within the work allowance the picture loads.
TEST(JpegLateFailure, RepeatedScansWithinTheAllowanceStillLoad) {
  const auto samples = smoothSamples(32, 24, JpegLayout::Rgb);
  const auto progressive = encodeJpeg(32, 24, JpegLayout::Rgb, samples, {90, true, false});
  EXPECT_NO_THROW(decode(withRepeatedLastScan(progressive, 8)));
}

// ---- The finding path's grey pictures -------------------------------------------------------

// libjpeg's own grey decode with the finding path's settings: the reference, through its memory
// source and its standard error handling (the fixtures are valid).
std::vector<std::uint8_t> libjpegGrey(const std::vector<std::uint8_t>& file) {
  jpeg_error_mgr errors{};
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_GRAYSCALE;
  info.dct_method = JDCT_ISLOW;
  info.do_block_smoothing = FALSE;
  jpeg_start_decompress(&info);
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(info.output_width) * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = grey.data() + static_cast<std::size_t>(info.output_scanline) * info.output_width;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return grey;
}

std::vector<std::uint8_t> greyPixels(Picture& picture) {
  std::vector<std::uint8_t> grey;
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* row = picture.GreyRow(y);
    grey.insert(grey.end(), row, row + picture.Width());
  }
  return grey;
}

// Every kind of file libjpeg can turn into grey decodes to exactly libjpeg's grey, in a grey picture.
TEST(JpegFinding, GreyPixelsAreLibjpegsOwnGreyDecode) {
  constexpr int kWidth = 61;
  constexpr int kHeight = 37;
  for (const RoundTripCase& testCase : kRoundTrips) {
    if (testCase.layout == JpegLayout::AdobeCmyk) continue;
    SCOPED_TRACE(testCase.name);
    const auto file = encodeJpeg(kWidth, kHeight, testCase.layout, smoothSamples(kWidth, kHeight, testCase.layout), testCase.options);
    TJPEGImage jpeg;
    jpeg.LoadFromMemory(file);
    Picture picture = jpeg.DecodeForFinding();
    ASSERT_EQ(picture.Bitmap().Layout().format, static_cast<std::uint32_t>(pfGrey8));
    EXPECT_EQ(greyPixels(picture), libjpegGrey(file));
  }
}

// libjpeg gives no grey for four-component ink: the finding path gets the window's picture.
TEST(JpegFinding, InkFilesGiveTheWindowsPicture) {
  const auto file = encodeJpeg(20, 10, JpegLayout::AdobeCmyk, smoothSamples(20, 10, JpegLayout::AdobeCmyk));
  TJPEGImage jpeg;
  jpeg.LoadFromMemory(file);
  TBitmap window;
  jpeg.AssignTo(window);
  const Picture finding = jpeg.DecodeForFinding();
  ASSERT_EQ(finding.Width(), 20);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) ASSERT_EQ(finding.Bitmap().Canvas().Pixels(x, y), window.Canvas().Pixels(x, y));
  }
}

}  // namespace
}  // namespace tallyimaging
