// SPDX-License-Identifier: Apache-2.0
#include "HostileFiles.h"

#include <cstdlib>

#include "BmpWriter.h"
#include "JpegEncoder.h"
#include "JpegSkeleton.h"

namespace tallytest {

namespace {

constexpr int kHuge = 16384;  // 2^28 pixels: the most a picture may have

JpegLayout encoderLayout(HostileLayout layout) {
  switch (layout) {
    case HostileLayout::Grey: return JpegLayout::Greyscale;
    case HostileLayout::Color:
    case HostileLayout::Color444: return JpegLayout::Rgb;
    case HostileLayout::Ink:
    case HostileLayout::Ink444: return JpegLayout::AdobeCmyk;
  }
  std::abort();
}

JpegSkeleton skeletonFor(HostileLayout layout, bool progressive, bool arithmetic) {
  constexpr int kSide = 16;
  const JpegLayout encoded = encoderLayout(layout);
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(kSide * kSide * samplesPerPixel(encoded)));
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 37);
  JpegOptions options{75, progressive, arithmetic};
  options.fullResolution = layout == HostileLayout::Color444 || layout == HostileLayout::Ink444;
  return skeletonOf(encodeJpeg(kSide, kSide, encoded, samples, options));
}

// A sequential scan of one component (id as the encoder numbers them, from 1), with table 0.
std::vector<std::uint8_t> componentScan(int componentId) {
  return {0xFF, 0xDA, 0, 8, 1, static_cast<std::uint8_t>(componentId), 0x00, 0, 63, 0};
}

std::vector<int> repeated(int scan, int times, std::vector<int> before = {}) {
  before.insert(before.end(), static_cast<std::size_t>(times), scan);
  return before;
}

// A bottom-up RLE picture whose stream is what is given, with a small palette.
std::vector<std::uint8_t> rleBmp(int bits, int width, int height, std::vector<std::uint8_t> stream) {
  BmpFields fields;
  fields.bitsPerPixel = static_cast<std::uint16_t>(bits);
  fields.width = width;
  fields.height = height;
  fields.compression = bits == 8 ? 1 : 2;
  fields.palette = {clBlack, clWhite};
  fields.colorsUsed = 2;
  fields.pixels = std::move(stream);
  return encodeBmp(fields);
}

// Deltas up the picture to its top row, then the end of the bitmap: every pixel skipped.
std::vector<std::uint8_t> deltasToTheTop(int height) {
  std::vector<std::uint8_t> stream;
  for (int y = 0; y < height; y += 255) stream.insert(stream.end(), {0, 2, 0, static_cast<std::uint8_t>(std::min(255, height - y))});
  stream.insert(stream.end(), {0, 1});
  return stream;
}

std::vector<std::uint8_t> truncatedDirectBmp(int width, int height) {
  BmpFields fields;
  fields.width = width;
  fields.height = height;
  std::vector<std::uint8_t> file = encodeBmp(fields);
  file.resize(100, 0x55);
  return file;
}

}  // namespace

std::vector<std::uint8_t> hostileJpeg(HostileLayout layout, bool progressive, bool arithmetic, int width, int height,
                                      const std::vector<int>& scans, int restartInterval, std::size_t paddingBytes) {
  JpegSkeleton skeleton = skeletonFor(layout, progressive, arithmetic);
  setFrameSize(skeleton, width, height);
  std::vector<std::uint8_t> padding;
  constexpr std::size_t kSegmentBody = 65533;
  while (padding.size() < paddingBytes) {
    padding.insert(padding.end(), {0xFF, 0xEF, 0xFF, 0xFF});
    padding.resize(padding.size() + kSegmentBody, 0);
  }
  skeleton.headers.insert(skeleton.headers.begin() + 2, padding.begin(), padding.end());
  if (restartInterval > 0) {
    skeleton.headers.insert(skeleton.headers.end(), {0xFF, 0xDD, 0, 4, static_cast<std::uint8_t>(restartInterval >> 8),
                                                      static_cast<std::uint8_t>(restartInterval)});
  }
  // Scans past the file's own are sequential scans of one component each, of the first component
  // first; a frame has at most four.
  for (int id = 1; id <= 4; ++id) skeleton.scans.push_back(componentScan(id));
  std::vector<SkeletonScan> chosen;
  for (const int scan : scans) chosen.push_back({static_cast<std::size_t>(scan), 0});
  return assembleJpeg(skeleton, chosen);
}

std::vector<int> everyScanOf(HostileLayout layout, bool progressive, bool arithmetic) {
  std::vector<int> scans;
  const std::size_t own = skeletonFor(layout, progressive, arithmetic).scans.size();
  for (std::size_t i = 0; i < own; ++i) scans.push_back(static_cast<int>(i));
  return scans;
}

std::vector<HostileFile> hostileFiles() {
  using L = HostileLayout;
  constexpr bool kProgressive = true;
  constexpr bool kSequential = false;
  constexpr bool kArithmetic = true;
  constexpr bool kHuffman = false;
  const auto jpeg = [](std::string name, std::vector<std::uint8_t> bytes) { return HostileFile{std::move(name), HostileType::Jpeg, std::move(bytes)}; };
  const auto bmp = [](std::string name, std::vector<std::uint8_t> bytes) { return HostileFile{std::move(name), HostileType::Bmp, std::move(bytes)}; };
  // The largest square picture a file of a few hundred bytes may hold as RGBX pixels, and a grey
  // progressive one with its coefficients (a sixth more).
  constexpr int kLargestRgbx = 6400;
  constexpr int kLargestProgressive = 5000;
  return {
      // Over the largest picture allowed: four components, arithmetic coding, nothing to decode.
      jpeg("ArithmeticInkDcScansSixteen", hostileJpeg(L::Ink444, kProgressive, kArithmetic, kHuge, kHuge, repeated(0, 16))),
      jpeg("ArithmeticInkDcScansSeventeen", hostileJpeg(L::Ink444, kProgressive, kArithmetic, kHuge, kHuge, repeated(0, 17))),
      jpeg("ArithmeticInkProgression", hostileJpeg(L::Ink444, kProgressive, kArithmetic, kHuge, kHuge, everyScanOf(L::Ink444, kProgressive, kArithmetic))),
      jpeg("ArithmeticGreySequential", hostileJpeg(L::Grey, kSequential, kArithmetic, kHuge, kHuge, {0})),
      jpeg("ArithmeticInkScanPerComponent", hostileJpeg(L::Ink444, kSequential, kArithmetic, kHuge, kHuge, {1, 2, 3, 4})),
      jpeg("HuffmanColorBaseline", hostileJpeg(L::Color, kSequential, kHuffman, kHuge, kHuge, {0})),
      jpeg("HuffmanGreyHundredAcScans", hostileJpeg(L::Grey, kProgressive, kHuffman, kHuge, kHuge, repeated(1, 99, {0}))),
      // Within the memory a small file may hold: what the scans would cost decides.
      jpeg("ArithmeticInkProgressionInMemoryAllowance",
           hostileJpeg(L::Ink, kProgressive, kArithmetic, 4096, 4096, everyScanOf(L::Ink, kProgressive, kArithmetic))),
      jpeg("ArithmeticGreyRefinementScans",
           hostileJpeg(L::Grey, kProgressive, kArithmetic, kLargestProgressive, kLargestProgressive, repeated(3, 40, {0, 1, 2}))),
      jpeg("ArithmeticGreyProgressionRestartEveryBlock",
           hostileJpeg(L::Grey, kProgressive, kArithmetic, kLargestProgressive, kLargestProgressive,
                       everyScanOf(L::Grey, kProgressive, kArithmetic), 1)),
      jpeg("Arithmetic444ProgressionLargestAllowed",
           hostileJpeg(L::Color444, kProgressive, kArithmetic, 4000, 4000, everyScanOf(L::Color444, kProgressive, kArithmetic))),
      // The costliest scans per unit of work the allowance weighs, as many as it lets through.
      jpeg("ArithmeticInk444DcRefinementsWithinAllowance",
           hostileJpeg(L::Ink444, kProgressive, kArithmetic, 3000, 3000, repeated(13, 9, {0}))),
      jpeg("Arithmetic444DcRefinementsWithinAllowance",
           hostileJpeg(L::Color444, kProgressive, kArithmetic, 4000, 4000, repeated(6, 7, {0}))),
      jpeg("ArithmeticGreySequentialLargestAllowed", hostileJpeg(L::Grey, kSequential, kArithmetic, kLargestRgbx, kLargestRgbx, {0})),
      jpeg("HuffmanColorBaselineLargestAllowed", hostileJpeg(L::Color, kSequential, kHuffman, kLargestRgbx, kLargestRgbx, {0})),
      // RLE streams that end at once, or skip every pixel.
      bmp("Rle8EndsAtOnce", rleBmp(8, kHuge, kHuge, {})),
      bmp("Rle4EndsAtOnce", rleBmp(4, kHuge, kHuge, {})),
      bmp("Rle8DeltasOverEverything", rleBmp(8, kHuge, kHuge, deltasToTheTop(kHuge))),
      bmp("Rle8EndsAtOnceLargestAllowed", rleBmp(8, kLargestRgbx, kLargestRgbx, {})),
      bmp("Rle4DeltasOverEverythingLargestAllowed", rleBmp(4, kLargestRgbx, kLargestRgbx, deltasToTheTop(kLargestRgbx))),
      // Uncompressed rows that the file does not hold.
      bmp("TwentyFourBitsCutShort", truncatedDirectBmp(kHuge, kHuge)),
  };
}

}  // namespace tallytest
