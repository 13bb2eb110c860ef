// SPDX-License-Identifier: Apache-2.0
// Fills a fuzzing corpus: the shared JPEG reference files where present, plus small files of
// each kind the loader handles, written here, and the hostile table's: progressive, arithmetic and
// ink files whose scans the loader weighs. Usage: seed_jpeg CORPUS_DIR SHARED_DIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "HandMadeJpeg.h"
#include "HostileFiles.h"
#include "JpegEncoder.h"
#include "SeedCorpus.h"

namespace {

using tallytest::JpegLayout;
using tallytest::JpegOptions;

// One picture to encode: the name becomes part of the file name, and the layout decides how many
// samples patternSamples makes for each pixel.
struct SeedKind {
  const char* name;
  int width;
  int height;
  JpegLayout layout;
  JpegOptions options;
};

// The options are the quality, then the progressive flag, then the arithmetic coding flag. The
// grey picture's 17 x 9 pixels go one past a multiple of 8 both ways, so its last block column and
// row are only partly filled.
const SeedKind kSeeds[] = {
    {"baseline", 24, 16, JpegLayout::Rgb, {75, false, false}},
    {"progressive", 24, 16, JpegLayout::Rgb, {75, true, false}},
    {"arithmetic", 24, 16, JpegLayout::Rgb, {75, false, true}},
    {"grey", 17, 9, JpegLayout::Greyscale, {75, false, false}},
    {"cmyk", 16, 16, JpegLayout::AdobeCmyk, {75, false, false}},
    {"one_pixel", 1, 1, JpegLayout::Rgb, {50, false, false}},
};

// Gives the samples top row first, with the channels of a pixel side by side. Each value is the
// low byte of a sum: x = 1, y = 2, c = 1 gives 37 + 22 + 80 = 139, and x = 7, y = 0, c = 0 gives
// 259, kept as 3. Neighbouring pixels and channels therefore differ, and every run makes the same
// picture.
std::vector<std::uint8_t> patternSamples(const SeedKind& seed) {
  const int channels = tallytest::samplesPerPixel(seed.layout);
  std::vector<std::uint8_t> samples;
  for (int y = 0; y < seed.height; ++y) {
    for (int x = 0; x < seed.width; ++x) {
      for (int c = 0; c < channels; ++c) samples.push_back(static_cast<std::uint8_t>((x * 37 + y * 11 + c * 80) & 0xFF));
    }
  }
  return samples;
}

// Progressive files with more scans than an encoder writes, near the scan budget.
std::vector<std::pair<const char*, std::vector<std::uint8_t>>> handMadeSeeds() {
  using namespace tallytest;
  // The parentheses in std::vector<int>(15, 0) matter: they make fifteen zeros, where braces would
  // make a list of the two numbers 15 and 0.
  return {
      {"handmade_grey_scans", handMadeJpeg({32, 16, true, {{}}}, dcThenAcScans({0}, std::vector<int>(15, 0), 3))},
      {"handmade_color_scans",
       handMadeJpeg({32, 32, true, {{2, 2}, {}, {}}}, dcThenAcScans({0, 1, 2}, {0, 1, 2, 1, 2, 0}, 3))},
  };
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<std::filesystem::path> folder = tallyfuzz::corpusFolder(argc, argv);
  if (!folder) return 2;
  const std::filesystem::path& corpus = *folder;
  // Without a second argument nothing is copied, and the seeds made below are still written.
  const int copied = argc > 2 ? tallyfuzz::copySeedFiles(std::filesystem::path(argv[2]) / "jpeg", ".jpg", corpus) : 0;
  for (const SeedKind& seed : kSeeds) {
    const auto file = tallytest::encodeJpeg(seed.width, seed.height, seed.layout, patternSamples(seed), seed.options);
    tallyfuzz::writeSeedFile(corpus / (std::string("made_") + seed.name + ".jpg"), file);
  }
  // These names already begin with handmade_, so unlike the encoder's files they get no prefix.
  for (const auto& [name, file] : handMadeSeeds()) {
    tallyfuzz::writeSeedFile(corpus / (std::string(name) + ".jpg"), file);
  }
  std::size_t hostile = 0;
  for (const tallytest::HostileFile& file : tallytest::hostileFiles()) {
    // Takes only the JPEG entries from a table that also serves other formats.
    if (file.type != tallytest::HostileType::Jpeg) continue;
    tallyfuzz::writeSeedFile(corpus / ("hostile_" + file.name + ".jpg"), file.bytes);
    ++hostile;
  }
  // The middle number adds the encoder's six files and the two handmade ones; handMadeSeeds is run
  // again just to be counted.
  std::printf("seed_jpeg: %d shared files, %zu made, %zu hostile\n", copied, std::size(kSeeds) + handMadeSeeds().size(), hostile);
  return 0;
}
