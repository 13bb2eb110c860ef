// SPDX-License-Identifier: Apache-2.0
// Files that ask for far more work or memory than their data warrants, each checked for what it
// gives and what it costs before and while it loads; and honest files, which must keep loading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "HandMadeJpeg.h"
#include "HostileFiles.h"
#include "ImageLoading.h"
#include "InputFile.h"
#include "JpegDecompressor.h"
#include "JpegEncoder.h"
#include "JpegImage.h"
#include "ScratchFolder.h"

namespace tallyimaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Outcome { Loads, TooShort, TooLargeForFile, TooMuchWork, OtherError };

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
  } catch (const EPictureTooLargeForFile& error) {
    return {Outcome::TooLargeForFile, error.what()};
  } catch (const EJPEGTooMuchWork& error) {
    return {Outcome::TooMuchWork, error.what()};
  } catch (const Exception& error) {
    return {Outcome::OtherError, error.what()};
  }
  return {Outcome::Loads, "loaded"};
}

// What one load from a file reserved and saw, through the hooks.
struct Observed {
  Result result;
  std::vector<std::uint64_t> reserved;
  bool endedEarly = false;
};

template <typename Load>
Observed observe(Load load) {
  Observed observed;
  LoadEvents events;
  events.reserveMemory = [&observed](std::uint64_t bytes) { observed.reserved.push_back(bytes); };
  observed.result = resultOf([&] { load(&events); });
  observed.endedEarly = events.endedEarly;
  return observed;
}

// The loader's own account of one load along the window's path: the cost of a refusal is what
// was read before it.
struct Accounted {
  Result result;
  jpeg::LoadCost cost;
};

Accounted accountedLoad(const InputFile& file) {
  jpeg::Decompressor decoder(file, LoadLimits{});
  Accounted accounted;
  accounted.result = resultOf([&] { jpeg::decodeColor(decoder, nullptr); });
  accounted.cost = decoder.Cost();
  return accounted;
}

// ---- The hostile table -------------------------------------------------------------------------

struct HostileCase {
  const char* name;
  Outcome outcome;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

// Every JPEG file of the hostile table with what it must give. Those over the memory a small file
// may hold go before anything is decoded; those within it, by what their scans would cost.
const HostileCase kHostileCases[] = {
    {"ArithmeticInkDcScansSixteen", Outcome::TooLargeForFile},
    {"ArithmeticInkDcScansSeventeen", Outcome::TooLargeForFile},
    {"ArithmeticInkProgression", Outcome::TooLargeForFile},
    {"ArithmeticGreySequential", Outcome::TooLargeForFile},
    {"ArithmeticInkScanPerComponent", Outcome::TooLargeForFile},
    {"HuffmanColorBaseline", Outcome::TooShort},
    {"HuffmanGreyHundredAcScans", Outcome::TooShort},
    {"ArithmeticInkProgressionInMemoryAllowance", Outcome::TooMuchWork},
    {"ArithmeticGreyRefinementScans", Outcome::TooMuchWork},
    {"ArithmeticGreyProgressionRestartEveryBlock", Outcome::TooMuchWork},
    {"Arithmetic444ProgressionLargestAllowed", Outcome::TooMuchWork},
    {"ArithmeticInk444DcRefinementsWithinAllowance", Outcome::Loads},
    {"Arithmetic444DcRefinementsWithinAllowance", Outcome::Loads},
    {"ArithmeticGreySequentialLargestAllowed", Outcome::Loads},
    {"HuffmanColorBaselineLargestAllowed", Outcome::TooShort},
};

const Bytes& hostileBytes(const std::string& name) {
  static const std::vector<tallytest::HostileFile> files = tallytest::hostileFiles();
  const auto found = std::find_if(files.begin(), files.end(), [&](const auto& file) { return file.name == name; });
  if (found == files.end()) ADD_FAILURE() << "no hostile file " << name;
  static const Bytes none;
  return found == files.end() ? none : found->bytes;
}

// The scan headers of a whole file (entropy-coded data never holds 0xFF 0xDA).
int scansIn(const Bytes& file) {
  int scans = 0;
  for (std::size_t i = 0; i + 1 < file.size(); ++i) scans += file[i] == 0xFF && file[i + 1] == 0xDA ? 1 : 0;
  return scans;
}

class JpegHostile : public ::testing::TestWithParam<HostileCase> {
 protected:
  std::string written() const { return folder_.write("hostile.jpg", hostileBytes(GetParam().name)); }
  const tallytest::ScratchFolder folder_;
};

// Through both of the program's ways of loading: what it gives, and that only a load that goes
// ahead reserves memory, once.
TEST_P(JpegHostile, GivesItsOutcomeAlongEveryPath) {
  const std::string file = written();
  const Observed window = observe([&](LoadEvents* events) { Load(file, kFilterJpeg, events); });
  const Observed finding = observe([&](LoadEvents* events) { LoadForFinding(file, kFilterJpeg, events); });
  for (const Observed* observed : {&window, &finding}) {
    EXPECT_EQ(observed->result.outcome, GetParam().outcome) << observed->result.message;
    EXPECT_EQ(observed->reserved.size(), GetParam().outcome == Outcome::Loads ? 1u : 0u);
    EXPECT_FALSE(observed->endedEarly);
    if (observed->result.outcome != Outcome::Loads && observed->result.outcome != Outcome::TooShort) {
      EXPECT_NE(observed->result.message.find("the limit for its size is"), std::string::npos) << observed->result.message;
    }
  }
  TJPEGImage fromMemory;
  fromMemory.LoadFromMemory(hostileBytes(GetParam().name));
  EXPECT_EQ(resultOf([&] { fromMemory.DecodeForFinding(); }).message, finding.result.message);
}

// A refusal comes before libjpeg or the picture get any memory and before any scan is decoded,
// with the file read at most once; a load decodes every scan the plan weighed, and no others.
TEST_P(JpegHostile, CostsNoMoreThanItsOutcomeNeeds) {
  const InputFile file(written());
  const Accounted accounted = accountedLoad(file);
  const jpeg::LoadCost& cost = accounted.cost;
  const LoadLimits limits;
  EXPECT_LE(cost.bytesRead, file.Size());
  if (accounted.result.outcome != Outcome::Loads) {
    EXPECT_EQ(cost.scansStarted, 0);
    EXPECT_EQ(cost.libjpegMemory, 0u);
    EXPECT_EQ(cost.pictureMemory, 0u);
    return;
  }
  EXPECT_EQ(cost.scansStarted, scansIn(hostileBytes(GetParam().name)));
  EXPECT_EQ(cost.countedWork, cost.plannedWork);
  EXPECT_LE(cost.plannedWork, limits.workAllowance(file.Size()));
  EXPECT_LE(cost.libjpegMemory + cost.pictureMemory, limits.memoryAllowance(file.Size()));
}

INSTANTIATE_TEST_SUITE_P(Table, JpegHostile, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The figures in the messages: the file, the picture, what it needs and the limit.
TEST(JpegHostileMessages, NameTheLimits) {
  const auto message = [](const char* name) { return resultOf([&] { TJPEGImage jpeg; jpeg.LoadFromMemory(hostileBytes(name)); TBitmap b; jpeg.AssignTo(b); }).message; };
  EXPECT_EQ(message("ArithmeticGreySequential"),
            "File of 122 bytes is too small for a 16384 x 16384 picture: loading it needs 1028 MiB of memory, the limit "
            "for its size is 160 MiB");
  EXPECT_EQ(message("ArithmeticGreyRefinementScans").rfind("JPEG file of 792 bytes needs at least ", 0), 0u)
      << message("ArithmeticGreyRefinementScans");
  EXPECT_NE(message("ArithmeticGreyRefinementScans").find(" million units of decoding work, the limit for its size is 700 million"),
            std::string::npos);
}

// ---- Too little data for a Huffman-coded picture ------------------------------------------------

using tallytest::HandMadeFrame;
using tallytest::handMadeJpeg;

// A baseline greyscale file of exactly `bytes` bytes: its one scan holds what the headers leave.
Bytes baselineOfSize(int width, int height, std::size_t bytes) {
  const HandMadeFrame frame{width, height, false, {{}}};
  const std::size_t headers = handMadeJpeg(frame, {{{0}, 0, 63, 0}}).size();
  return handMadeJpeg(frame, {{{0}, 0, 63, bytes - headers}});
}

// 2048 x 2048 is 65536 blocks: at least 1024 bytes.
TEST(JpegDataCheck, RefusesAHuffmanFileWithLessThanAByteForEverySixtyFourBlocks) {
  const Result short1 = resultOf([] { TJPEGImage j; j.LoadFromMemory(baselineOfSize(2048, 2048, 1023)); TBitmap b; j.AssignTo(b); });
  EXPECT_EQ(short1.outcome, Outcome::TooShort);
  EXPECT_EQ(short1.message, "JPEG file of 1023 bytes is too short for a 2048 x 2048 picture (at least 1024 bytes)");
  EXPECT_EQ(resultOf([] { TJPEGImage j; j.LoadFromMemory(baselineOfSize(2048, 2048, 1024)); TBitmap b; j.AssignTo(b); }).outcome,
            Outcome::Loads);
}

// The most compressible honest files, blank pictures, stay well clear of the data check, and of
// the allowances up to the size a small file may have; arithmetic coding takes far less than a
// bit for a blank block.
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

// ---- Metadata before the frame ---------------------------------------------------------------------

Bytes smallPhoto() {
  std::vector<std::uint8_t> samples(64 * 48 * 3);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7);
  return tallytest::encodeJpeg(64, 48, tallytest::JpegLayout::Rgb, samples);
}

// count segments of marker code with bodies of bodyBytes each, right after the start of image.
Bytes withSegmentsFirst(Bytes file, std::uint8_t code, int count, std::size_t bodyBytes) {
  Bytes segments;
  for (int i = 0; i < count; ++i) {
    const std::size_t length = bodyBytes + 2;
    segments.insert(segments.end(), {0xFF, code, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    segments.resize(segments.size() + bodyBytes, static_cast<std::uint8_t>(i));
  }
  file.insert(file.begin() + 2, segments.begin(), segments.end());
  return file;
}

// Bytes that are no segment at all, which libjpeg reads through looking for a marker.
Bytes withJunkFirst(Bytes file, std::size_t junkBytes) {
  file.insert(file.begin() + 2, junkBytes, 0x55);
  return file;
}

struct MetadataCase {
  const char* name;
  Bytes file;
  bool loads;
};

void PrintTo(const MetadataCase& c, std::ostream* out) { *out << c.name; }

class JpegMetadata : public ::testing::TestWithParam<MetadataCase> {};

// Skipped segments are stepped over, neither read nor counted against the allowance for what is
// read before the frame; bytes read through are, and the message names the allowance.
TEST_P(JpegMetadata, IsSkippedWhateverItsSizeWhileJunkIsBounded) {
  const MetadataCase& c = GetParam();
  const tallytest::ScratchFolder folder;
  const InputFile file(folder.write("metadata.jpg", c.file));
  const Accounted accounted = accountedLoad(file);
  const Result fromMemory = resultOf([&] {
    TJPEGImage jpeg;
    jpeg.LoadFromMemory(c.file);
    TBitmap bitmap;
    jpeg.AssignTo(bitmap);
    EXPECT_EQ(bitmap.Width(), 64);
  });
  EXPECT_EQ(fromMemory.message, accounted.result.message);
  EXPECT_LE(accounted.cost.bytesRead, file.Size());
  if (c.loads) {
    EXPECT_EQ(accounted.result.outcome, Outcome::Loads) << accounted.result.message;
  } else {
    EXPECT_EQ(accounted.result.message,
              "JPEG file has more than 1048576 bytes to read before its frame header (metadata segments skipped do not count)");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegMetadata,
    ::testing::Values(MetadataCase{"SixteenIccChunks", withSegmentsFirst(smallPhoto(), 0xE2, 16, 65533), true},
                      MetadataCase{"TwentyMebibytesOfExifAndComments", withSegmentsFirst(withSegmentsFirst(smallPhoto(), 0xE1, 160, 65533), 0xFE, 160, 65533), true},
                      MetadataCase{"JunkJustWithinTheAllowance", withJunkFirst(smallPhoto(), (std::size_t{1} << 20) - 4096), true},
                      MetadataCase{"TwoMebibytesOfJunk", withJunkFirst(smallPhoto(), std::size_t{2} << 20), false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Honest files --------------------------------------------------------------------------------

// Shading, texture and noise: what a photo gives an encoder, so that every scan carries data.
std::vector<std::uint8_t> photoLike(int width, int height, int channels) {
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(width * height * channels));
  std::uint32_t noise = 99;
  std::size_t at = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int base = 120 + (x * 3 + y * 2) % 61 - 30 + static_cast<int>(noise >> 28) + ((x / 9) % 4 == 0 ? -60 : 0);
      for (int c = 0; c < channels; ++c) samples[at++] = static_cast<std::uint8_t>(std::clamp(base + 25 * c, 0, 255));
    }
  }
  return samples;
}

struct HonestCase {
  const char* name;
  tallytest::JpegLayout layout;
  tallytest::JpegOptions options;
};

void PrintTo(const HonestCase& c, std::ostream* out) { *out << c.name; }

using tallytest::JpegLayout;
const HonestCase kHonestCases[] = {
    {"RgbBaseline", JpegLayout::Rgb, {90, false, false, false}},
    {"RgbProgressive", JpegLayout::Rgb, {90, true, false, false}},
    {"RgbArithmetic", JpegLayout::Rgb, {90, false, true, false}},
    {"RgbProgressiveArithmetic", JpegLayout::Rgb, {90, true, true, false}},
    {"RgbProgressiveArithmetic444", JpegLayout::Rgb, {90, true, true, true}},
    {"GreyProgressiveArithmetic", JpegLayout::Greyscale, {90, true, true, false}},
    {"CmykProgressive", JpegLayout::AdobeCmyk, {90, true, false, false}},
    {"CmykProgressiveArithmetic", JpegLayout::AdobeCmyk, {90, true, true, false}},
    {"CmykProgressiveArithmetic444", JpegLayout::AdobeCmyk, {90, true, true, true}},
};

class JpegHonest : public ::testing::TestWithParam<HonestCase> {};

// Odd sizes, not whole MCUs. The plan's walk over the scans must agree with libjpeg's count.
TEST_P(JpegHonest, LoadsAlongEveryPathAsPlanned) {
  const HonestCase& c = GetParam();
  constexpr int kWidth = 1203;
  constexpr int kHeight = 901;
  const Bytes bytes = tallytest::encodeJpeg(kWidth, kHeight, c.layout, photoLike(kWidth, kHeight, tallytest::samplesPerPixel(c.layout)),
                                            c.options);
  const tallytest::ScratchFolder folder;
  const std::string name = folder.write("honest.jpg", bytes);
  for (const bool finding : {false, true}) {
    SCOPED_TRACE(finding ? "finding" : "window");
    const Observed observed = observe([&](LoadEvents* events) {
      const int width = finding ? LoadForFinding(name, kFilterJpeg, events).Width() : Load(name, kFilterJpeg, events).Width();
      EXPECT_EQ(width, kWidth);
    });
    EXPECT_EQ(observed.result.outcome, Outcome::Loads) << observed.result.message;
    EXPECT_FALSE(observed.endedEarly);
  }
  const InputFile file(name);
  const Accounted accounted = accountedLoad(file);
  EXPECT_EQ(accounted.cost.scansStarted, scansIn(bytes));
  EXPECT_EQ(accounted.cost.countedWork, accounted.cost.plannedWork);
}

INSTANTIATE_TEST_SUITE_P(Encoded, JpegHonest, ::testing::ValuesIn(kHonestCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallyimaging
