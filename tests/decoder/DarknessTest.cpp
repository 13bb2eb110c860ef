// SPDX-License-Identifier: Apache-2.0
// The darkness kernels: every set this processor runs gives, in every pixel format, the darkness
// the threshold rule defines, counts the runs that start in each block, and reads only the bytes
// of its blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "Darkness.h"
#include "FormatBytes.h"
#include "GuardedBytes.h"

namespace {

using tallyread::DarknessKernels;
using tallytest::GuardedBytes;

// With several blocks in a row, runs can cross from one block into the next, where the counts are
// easiest to get wrong.
constexpr int kBlocks = 3;
constexpr int kPixels = kBlocks * tallyread::kBlockPixels;

// One row of random pixels, half of them within three of the threshold; grey for the grey format.
TBitmap pixelsNear(int threshold, bool grey, std::mt19937& random) {
  TBitmap row;
  row.SetSize(kPixels, 1);
  std::bernoulli_distribution near(0.5);
  std::uniform_int_distribution<int> offset(-3, 3);
  for (int x = 0; x < kPixels; ++x) {
    if (grey) {
      // Three equal channels add up to three times the level, so the threshold is divided by
      // three: for 500 the levels lie around 166, whose sum of 498 is dark, while 167 gives 501
      // and is light.
      const int level =
          std::clamp(near(random) ? threshold / 3 + offset(random) : std::uniform_int_distribution<int>(0, 255)(random), 0, 255);
      const auto g = static_cast<std::uint8_t>(level);
      row.Canvas().SetPixel(x, 0, rgbColor(g, g, g));
      continue;
    }
    // Clamped to 765, three full channels, because thresholds such as -4 and 900 lie outside what
    // a pixel can reach.
    const int sum = std::clamp(near(random) ? threshold + offset(random) : std::uniform_int_distribution<int>(0, 765)(random), 0, 765);
    // The bounds leave a remainder that the other two channels can hold. For a sum of 600 red is
    // at least 90; if it is 100, green lies between 245 and 255, and blue gets the rest, 255 down
    // to 245.
    const int red = std::uniform_int_distribution<int>(std::max(0, sum - 510), std::min(255, sum))(random);
    const int green = std::uniform_int_distribution<int>(std::max(0, sum - red - 255), std::min(255, sum - red))(random);
    row.Canvas().SetPixel(x, 0, rgbColor(static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                                         static_cast<std::uint8_t>(sum - red - green)));
  }
  return row;
}

TEST(Darkness, EveryKernelSetFollowsTheRuleInEveryFormat) {
  // A fixed seed repeats the same pixels on each run, so a failure can be reproduced.
  std::mt19937 random(500);
  for (const DarknessKernels* kernels : tallyread::runnableDarknessKernels()) {
    for (const TPixelFormat format : tallytest::kAllFormats) {
      // At -4 no pixel is dark, at 0 only pure black is, and from 765 on all are.
      for (const int threshold : {-4, 0, 1, 2, 3, 250, 499, 500, 501, 764, 765, 900}) {
        const TBitmap row = pixelsNear(threshold, format == pfGrey8, random);
        // No padding at the end, so the guard lies right against the first or last pixel.
        const std::ptrdiff_t rowBytes = std::ptrdiff_t{kPixels} * bytesPerPixel(format);
        for (const GuardedBytes::Guard guard : {GuardedBytes::Guard::After, GuardedBytes::Guard::Before}) {
          GuardedBytes memory(static_cast<std::size_t>(rowBytes), guard);
          tallytest::writePixels(row, format, rowBytes, memory.data());
          // Tells the kernel whether the pixel before the row was dark. If it was, a dark pixel 0
          // continues that run and is not counted as a start.
          for (const bool darkBefore : {false, true}) {
            SCOPED_TRACE(testing::Message() << kernels->name << ", " << tallytest::formatName(format) << ", threshold "
                                            << threshold << ", dark before " << darkBefore);
            std::array<std::uint64_t, kBlocks> masks{};
            std::array<std::uint8_t, kBlocks> runStarts{};
            const int total = kernels->forFormat(format)(memory.data(), kBlocks, tallyread::darkLimits(threshold),
                                                         darkBefore, masks.data(), runStarts.data());
            std::array<std::uint64_t, kBlocks> expectedMasks{};
            std::array<std::uint8_t, kBlocks> expectedStarts{};
            // Carried across block borders: a run going from pixel 63 to 64 counts only in block
            // 0.
            bool previousDark = darkBefore;
            for (int x = 0; x < kPixels; ++x) {
              const bool dark = brightnessOf(row.Canvas().Pixels(x, 0)) <= threshold;
              // Pixel x is bit x % 64 of mask x / 64, so pixel 70 is bit 6 of mask 1.
              if (dark) expectedMasks[x / 64] |= std::uint64_t{1} << (x % 64);
              // A block has at most 32 starts, when dark and light alternate, so a byte is enough.
              if (dark && !previousDark) ++expectedStarts[x / 64];
              previousDark = dark;
            }
            EXPECT_EQ(masks, expectedMasks);
            EXPECT_EQ(runStarts, expectedStarts);
            EXPECT_EQ(total, expectedStarts[0] + expectedStarts[1] + expectedStarts[2]);
          }
        }
      }
    }
  }
}

// The list runs from the portable set at the front to the fastest at the back, and the decoder's
// choice must be that last entry.
TEST(Darkness, TheDecoderUsesTheWidestSetThisProcessorRuns) {
  const auto runnable = tallyread::runnableDarknessKernels();
  // Must stop the test here, since front() and back() are undefined on an empty list.
  ASSERT_FALSE(runnable.empty());
  EXPECT_EQ(runnable.front(), &tallyread::portableDarknessKernels());
  EXPECT_EQ(&tallyread::fastestDarknessKernels(), runnable.back());
#if defined(__x86_64__)
  // SSE2 belongs to the x86-64 baseline, so it is expected without asking the processor; AVX2 is
  // not and has to be checked at run time.
  EXPECT_NE(std::find(runnable.begin(), runnable.end(), tallyread::sse2DarknessKernels()), runnable.end());
  if (__builtin_cpu_supports("avx2")) {
    EXPECT_EQ(runnable.back(), tallyread::avx2DarknessKernels());
  }
#endif
}

}  // namespace
