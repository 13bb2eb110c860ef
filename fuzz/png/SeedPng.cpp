// SPDX-License-Identifier: Apache-2.0
// Fills a fuzzing corpus with small PNG files of every colour type, depth and interlacing.
// Usage: seed_png CORPUS_DIR [SHARED_DIR]
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "PngEncoder.h"
#include "SeedCorpus.h"

namespace {

using tallytest::PngColor;
using tallytest::PngPicture;

// Builds a 13 x 9 picture whose bytes depend only on the arguments. The size leaves spare bits at
// the end of a row at depths 1 and 2, and is large enough that each of the seven interlacing
// passes holds pixels.
PngPicture picture(PngColor color, int bitDepth, bool interlaced = false) {
  PngPicture png;
  png.width = 13;
  png.height = 9;
  png.color = color;
  png.bitDepth = bitDepth;
  png.interlaced = interlaced;
  // pngRowBytes is given the picture itself, so size, colour and depth must be set before this
  // line.
  png.rows.resize(tallytest::pngRowBytes(png) * static_cast<std::size_t>(png.height));
  // Keeps the low byte of i * 37: index 7 gives 259, stored as 3. As 37 is odd, 256 bytes in a row
  // take every value once.
  for (std::size_t i = 0; i < png.rows.size(); ++i) png.rows[i] = static_cast<std::uint8_t>(i * 37);
  // The masks suit the palette depths used below. At 8 bits, 0x03 leaves 0 to 3; at 2 bits, 0x55
  // clears the upper bit of each field, so 0x25 becomes 0x05, the indices 0, 0, 1, 1. A 4-bit
  // field could still hold 5, so that depth needs a mask of its own. PNG treats colours past the
  // end of the alpha list as opaque.
  if (color == PngColor::Palette) {
    png.palette = {clBlack, clWhite, rgbColor(200, 0, 0), rgbColor(0, 0, 200)};
    png.paletteAlpha = {255, 0};
    // Indices within the palette: small values in each packed field.
    for (std::uint8_t& byte : png.rows) byte &= bitDepth == 8 ? 0x03 : 0x55;
  }
  return png;
}

struct Seed {
  const char* name;
  PngPicture png;
};

}  // namespace

int main(int argc, char** argv) {
  const std::optional<std::filesystem::path> folder = tallyfuzz::corpusFolder(argc, argv);
  if (!folder) return 2;
  const std::filesystem::path& corpus = *folder;
  // Interlacing is tried with whole-byte pixels and with 1-bit pixels, which must be packed anew
  // in each pass.
  const std::vector<Seed> seeds = {
      {"grey1.png", picture(PngColor::Grey, 1)},
      {"grey8.png", picture(PngColor::Grey, 8)},
      {"grey16.png", picture(PngColor::Grey, 16)},
      {"grey-alpha.png", picture(PngColor::GreyAlpha, 8)},
      {"palette2.png", picture(PngColor::Palette, 2)},
      {"palette8.png", picture(PngColor::Palette, 8)},
      {"rgb8.png", picture(PngColor::Rgb, 8)},
      {"rgba16.png", picture(PngColor::Rgba, 16)},
      {"rgb8-interlaced.png", picture(PngColor::Rgb, 8, true)},
      {"grey1-interlaced.png", picture(PngColor::Grey, 1, true)},
  };
  for (const Seed& seed : seeds) tallyfuzz::writeSeedFile(corpus / seed.name, tallytest::encodePng(seed.png));
  std::printf("seed_png: %zu own fixtures\n", seeds.size());
  return 0;
}
