// Holds the loader to reference pixels for the shared JPEG files (baseline, restart markers,
// arithmetic coding, progressive, greyscale, Adobe CMYK).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "JpegImage.h"

namespace tallyglass {
namespace {

struct ReferenceCase {
  const char* jpeg;
  const char* reference;  // binary PPM or PGM, top row first
  int tolerance;          // largest allowed difference per channel
};

const ReferenceCase kReferenceCases[] = {
    {"testorig.jpg", "reference/testorig.ppm", 0},
    {"testimgint.jpg", "reference/testimgint.ppm", 0},
    {"testimgari.jpg", "reference/testimgari.ppm", 0},
    {"testprog.jpg", "reference/testprog.ppm", 0},
    {"testgray.jpg", "reference/testgray.pgm", 0},
    {"testcmyk.jpg", "reference/testcmyk.ppm", 1},
};

struct Pnm {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 for P5, 3 for P6
  std::vector<std::uint8_t> samples;
};

// Skips whitespace and '#' comments between header fields.
void skipPnmSeparators(std::istream& in) {
  for (;;) {
    const int next = in.peek();
    if (next == '#') {
      std::string comment;
      std::getline(in, comment);
    } else if (next == ' ' || next == '\n' || next == '\r' || next == '\t') {
      in.get();
    } else {
      return;
    }
  }
}

Pnm readPnm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  Pnm pnm;
  std::string magic;
  in >> magic;
  pnm.channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
  int maxValue = 0;
  skipPnmSeparators(in);
  in >> pnm.width;
  skipPnmSeparators(in);
  in >> pnm.height;
  skipPnmSeparators(in);
  in >> maxValue;
  in.get();  // the single whitespace before the samples
  if (!in || pnm.channels == 0 || maxValue != 255) return {};
  pnm.samples.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return pnm;
}

std::filesystem::path sharedJpegDir() {
  const char* shared = std::getenv("TALLY_SHARED_DIR");
  return std::filesystem::path(shared ? shared : "../shared") / "jpeg";
}

void PrintTo(const ReferenceCase& testCase, std::ostream* out) { *out << testCase.jpeg; }

class JpegConformance : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(JpegConformance, MatchesReferencePixels) {
  const ReferenceCase& testCase = GetParam();
  const auto dir = sharedJpegDir();
  if (!std::filesystem::exists(dir / testCase.jpeg) || !std::filesystem::exists(dir / testCase.reference)) {
    GTEST_SKIP() << "reference files not found under " << dir << "; set TALLY_SHARED_DIR";
  }
  const Pnm reference = readPnm(dir / testCase.reference);
  ASSERT_EQ(reference.samples.size(),
            static_cast<std::size_t>(reference.width) * static_cast<std::size_t>(reference.height) *
                static_cast<std::size_t>(reference.channels))
      << "unreadable reference " << testCase.reference;

  TJPEGImage jpeg;
  jpeg.LoadFromFile((dir / testCase.jpeg).string());
  EXPECT_EQ(jpeg.Width(), reference.width);
  EXPECT_EQ(jpeg.Height(), reference.height);
  TBitmap bitmap;
  jpeg.AssignTo(bitmap);
  ASSERT_EQ(bitmap.Width(), reference.width);
  ASSERT_EQ(bitmap.Height(), reference.height);

  int worst = 0;
  int mismatches = 0;
  std::ostringstream firstMismatch;
  for (int y = 0; y < reference.height; ++y) {
    const TColor* row = bitmap.ScanLine(y);
    for (int x = 0; x < reference.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(reference.width) +
                              static_cast<std::size_t>(x)) *
                             static_cast<std::size_t>(reference.channels);
      for (int channel = 0; channel < 3; ++channel) {
        const int expected = reference.samples[at + static_cast<std::size_t>(reference.channels == 3 ? channel : 0)];
        const int actual = channelOf(row[x], channel);
        const int difference = std::abs(actual - expected);
        if (difference > testCase.tolerance && mismatches++ == 0) {
          firstMismatch << "(" << x << ", " << y << ") channel " << channel << ": " << actual << " instead of "
                        << expected;
        }
        if (difference > worst) worst = difference;
      }
      if ((row[x] >> 24) != 0) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0) << "worst difference " << worst << "; first: " << firstMismatch.str();
}

INSTANTIATE_TEST_SUITE_P(SharedFiles, JpegConformance, ::testing::ValuesIn(kReferenceCases),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) {
                           std::string name = info.param.jpeg;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace tallyglass
