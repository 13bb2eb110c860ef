// SPDX-License-Identifier: Apache-2.0
// Fills a fuzzing corpus with small TIFF files of the kinds scanners and programs write, one
// page or several. Usage: seed_tiff CORPUS_DIR [SHARED_DIR]
#include <tiff.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "SeedCorpus.h"
#include "TiffEncoder.h"

namespace {

using tallytest::TiffPage;

// Builds one 13 by 9 page whose shape depends on the arguments. The width is no multiple of 8, so
// a 1-bit row ends in a partly used byte (13 bits in 2 bytes) and a 4-bit row ends halfway through
// one (52 bits).
TiffPage page(std::uint16_t photometric, std::uint16_t bits, std::uint16_t samples, std::uint16_t compression,
              std::uint32_t rowsPerStrip = 0) {
  TiffPage p;
  p.width = 13;
  p.height = 9;
  p.photometric = photometric;
  p.bitsPerSample = bits;
  p.samplesPerPixel = samples;
  p.compression = compression;
  p.rowsPerStrip = rowsPerStrip;
  // The row size is worked out from p, so the fields above must be set first.
  p.rows.resize(tallytest::tiffRowBytes(p) * p.height);
  // The product is cut to 8 bits: byte 7 is 259 - 256 = 3. As 37 is odd, no value repeats within
  // 256 bytes.
  for (std::size_t i = 0; i < p.rows.size(); ++i) p.rows[i] = static_cast<std::uint8_t>(i * 37);
  if (photometric == PHOTOMETRIC_PALETTE) {
    for (int channel = 0; channel < 3; ++channel) {
      // All red entries come first, then all green, then all blue, as a TIFF colour map is laid
      // out: 3 * 16 values for 4 bits. Larger products wrap to 16 bits, so entry 15 of green is
      // 122970 - 65536 = 57434.
      for (unsigned entry = 0; entry < (1u << bits); ++entry) p.colormap.push_back(static_cast<std::uint16_t>(entry * 4099 * (channel + 1)));
    }
  }
  return p;
}

struct Seed {
  const char* name;
  std::vector<TiffPage> pages;
};

}  // namespace

int main(int argc, char** argv) {
  const std::optional<std::filesystem::path> folder = tallyfuzz::corpusFolder(argc, argv);
  if (!folder) return 2;
  const std::filesystem::path& corpus = *folder;
  const TiffPage fax = page(PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX4);
  // The strip heights 4, 2 and 3 split the 9 rows into several strips, the last one shorter for 4
  // and 2. The three-page seed puts a colour page between two fax pages, so the format changes
  // from page to page.
  const std::vector<Seed> seeds = {
      {"bilevel-g4.tif", {fax}},
      {"bilevel-g3.tif", {page(PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX3, 4)}},
      {"bilevel-rle.tif", {page(PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTRLE)}},
      {"grey4-packbits.tif", {page(PHOTOMETRIC_MINISBLACK, 4, 1, COMPRESSION_PACKBITS)}},
      {"grey8-lzw.tif", {page(PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_LZW, 2)}},
      {"grey16-deflate.tif", {page(PHOTOMETRIC_MINISBLACK, 16, 1, COMPRESSION_ADOBE_DEFLATE)}},
      {"palette4.tif", {page(PHOTOMETRIC_PALETTE, 4, 1, COMPRESSION_NONE)}},
      {"rgb8-lzw.tif", {page(PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW, 3)}},
      {"three-pages.tif", {fax, page(PHOTOMETRIC_RGB, 8, 3, COMPRESSION_NONE), fax}},
  };
  for (const Seed& seed : seeds) tallyfuzz::writeSeedFile(corpus / seed.name, tallytest::encodeTiff(seed.pages));
  std::printf("seed_tiff: %zu own fixtures\n", seeds.size());
  return 0;
}
