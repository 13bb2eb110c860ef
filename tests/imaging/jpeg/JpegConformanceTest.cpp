// SPDX-License-Identifier: Apache-2.0
// Holds the loader to reference pixels for the shared JPEG files (baseline, restart markers,
// arithmetic coding, progressive, greyscale, Adobe CMYK).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "JpegImage.h"
#include "PnmReader.h"
#include "SharedSuites.h"

namespace tallyimaging {
namespace {

struct ReferenceCase {
  const char* jpeg;
  const char* reference;  // binary PPM or PGM, top row first
  int tolerance;          // largest allowed difference per channel
};

// Paths are relative to the suite folder. A tolerance of 0 demands identical pixels; only the CMYK
// file may be off, by 1 per channel.
const ReferenceCase kReferenceCases[] = {
    {"testorig.jpg", "reference/testorig.ppm", 0},
    {"testimgint.jpg", "reference/testimgint.ppm", 0},
    {"testimgari.jpg", "reference/testimgari.ppm", 0},
    {"testprog.jpg", "reference/testprog.ppm", 0},
    {"testgray.jpg", "reference/testgray.pgm", 0},
    {"testcmyk.jpg", "reference/testcmyk.ppm", 1},
};

// GoogleTest finds this overload by argument-dependent lookup and shows the file name for a
// parameter instead of the struct's raw bytes.
void PrintTo(const ReferenceCase& testCase, std::ostream* out) { *out << testCase.jpeg; }

class JpegConformance : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(JpegConformance, MatchesReferencePixels) {
  const ReferenceCase& testCase = GetParam();
  const std::optional<std::filesystem::path> suite = tallytest::sharedSuite("jpeg");
  // GTEST_SKIP returns from the test body, so the optional holds a path wherever it is
  // dereferenced below.
  if (!suite) GTEST_SKIP() << "JPEG reference files not found (TALLY_SHARED_DIR names the folder holding jpeg/)";
  const std::filesystem::path& dir = *suite;
  const tallytest::Pnm reference = tallytest::readPnm(dir / testCase.reference);

  TJPEGImage jpeg;
  jpeg.LoadFromFile((dir / testCase.jpeg).string());
  EXPECT_EQ(jpeg.Width(), reference.width);
  EXPECT_EQ(jpeg.Height(), reference.height);
  TBitmap bitmap;
  jpeg.AssignTo(bitmap);
  // Fatal, unlike the checks on jpeg above: the loops below run to the reference's size and would
  // index outside a smaller bitmap.
  ASSERT_EQ(bitmap.Width(), reference.width);
  ASSERT_EQ(bitmap.Height(), reference.height);

  int worst = 0;
  int mismatches = 0;
  std::ostringstream firstMismatch;
  for (int y = 0; y < reference.height; ++y) {
    const TColor* row = bitmap.ScanLine(y);
    for (int x = 0; x < reference.width; ++x) {
      for (int channel = 0; channel < 3; ++channel) {
        const int expected = reference.at(x, y, channel);
        const int actual = channelOf(row[x], channel);
        const int difference = std::abs(actual - expected);
        // The count goes up only when the tolerance is exceeded, since && stops before it
        // otherwise. With tolerance 1, 129 against 128 passes, while 130 against 128 counts, and
        // is described if nothing was counted before it.
        if (difference > testCase.tolerance && mismatches++ == 0) {
          firstMismatch << "(" << x << ", " << y << ") channel " << channel << ": " << actual << " instead of "
                        << expected;
        }
        // Differences within the tolerance are included too.
        if (difference > worst) worst = difference;
      }
      // The top byte of a pixel must be zero. A breach counts once per pixel without a
      // description, so a failure with worst difference 0 and nothing after "first:" comes from
      // here.
      if ((row[x] >> 24) != 0) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0) << "worst difference " << worst << "; first: " << firstMismatch.str();
}

INSTANTIATE_TEST_SUITE_P(SharedFiles, JpegConformance, ::testing::ValuesIn(kReferenceCases),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) {
                           std::string name = info.param.jpeg;
                           // Test names may not contain a dot, so "testorig.jpg" becomes
                           // "testorig"; the stems in the table must therefore be unique.
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace tallyimaging
