// SPDX-License-Identifier: Apache-2.0
// Fills a fuzzing corpus: every .bmp of the public suite (when present) plus fixtures of its own
// and the hostile table's RLE files.
// Usage: seed_bmp CORPUS_DIR [SHARED_DIR]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "BmpWriter.h"
#include "HostileFiles.h"
#include "SeedCorpus.h"

namespace {

namespace fs = std::filesystem;
using namespace tallytest;

// One fixture: the file name it gets in the corpus folder, and the fields that encodeBmp turns
// into the file's bytes.
struct Seed {
  const char* name;
  BmpFields fields;
};

// Gathers one fixture's header, masks, palette and pixel bytes without checking that they agree,
// so the caller must size pixels to match the depth, width and height. A negative height, as in
// own-rgb24-topdown.bmp, marks a picture stored top row first.
BmpFields makeFields(std::uint32_t headerSize, int bits, std::int32_t width, std::int32_t height, std::uint32_t compression,
                     std::vector<std::uint32_t> masks, std::vector<TColor> palette, Bytes pixels) {
  BmpFields s;
  s.headerSize = headerSize;
  s.bitsPerPixel = static_cast<std::uint16_t>(bits);
  s.width = width;
  s.height = height;
  s.compression = compression;
  s.masks = std::move(masks);
  // Counted before the palette is moved from on the next line; afterwards the parameter can no
  // longer be relied on to hold its colours.
  s.colorsUsed = static_cast<std::uint32_t>(palette.size());
  s.palette = std::move(palette);
  s.pixels = std::move(pixels);
  return s;
}

// Indices 0 to 3. The fixtures that share this palette use no higher index in their pixels, though
// their depths of 4 and 8 bits could express one.
const std::vector<TColor> kPalette = {clBlack, clWhite, rgbColor(255, 0, 0), rgbColor(0, 0, 255)};

std::vector<Seed> ownSeeds() {
  // Uncompressed rows go through paddedRows, except where the bytes already fill a multiple of
  // four. The RLE streams are spelled out: own-rle8 is a run of three 1s, end of line, a step of
  // one right and one up, three literal pixels 2 1 2 with a pad byte, then end of bitmap. The step
  // leads to column 1 of the last row, so the literals end exactly at width 4.
  return {
      {"own-rgb24.bmp", makeFields(40, 24, 3, 2, 0, {}, {}, paddedRows({Bytes(9, 0x40), Bytes(9, 0xC0)}))},
      {"own-rgb24-topdown.bmp", makeFields(40, 24, 2, -2, 0, {}, {}, paddedRows({Bytes(6, 0x10), Bytes(6, 0xF0)}))},
      {"own-pal1.bmp", makeFields(40, 1, 9, 2, 0, {}, {clBlack, clWhite}, paddedRows({{0xAA, 0x80}, {0x55, 0x00}}))},
      {"own-pal4-core.bmp", makeFields(12, 4, 3, 1, 0, {}, kPalette, paddedRows({{0x12, 0x30}}))},
      {"own-rle8.bmp", makeFields(40, 8, 4, 3, 1, {}, kPalette, {3, 1, 0, 0, 0, 2, 1, 1, 0, 3, 2, 1, 2, 0, 0, 1})},
      {"own-rle4.bmp", makeFields(40, 4, 5, 2, 2, {}, kPalette, {5, 0x12, 0, 0, 0, 2, 2, 0, 0, 3, 0x01, 0x20, 0, 1})},
      {"own-565.bmp", makeFields(40, 16, 2, 1, 3, {0xF800, 0x07E0, 0x001F}, {}, {0x00, 0xF8, 0xE0, 0x07})},
      {"own-v5-32.bmp", makeFields(124, 32, 1, 1, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {}, {1, 2, 3, 4})},
  };
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<fs::path> folder = tallyfuzz::corpusFolder(argc, argv);
  if (!folder) return 2;
  const fs::path& corpus = *folder;
  for (const Seed& seed : ownSeeds()) tallyfuzz::writeSeedFile(corpus / seed.name, encodeBmp(seed.fields));
  std::size_t hostile = 0;
  for (const HostileFile& file : hostileFiles()) {
    // The table holds hostile files of other types too; these are left out here.
    if (file.type != HostileType::Bmp) continue;
    tallyfuzz::writeSeedFile(corpus / ("hostile-" + file.name + ".bmp"), file.bytes);
    ++hostile;
  }
  int copied = 0;
  // The argument count is tested before argv[2] is used. Without a bmpsuite folder the count stays
  // 0 and the run still succeeds.
  if (argc >= 3 && fs::is_directory(fs::path(argv[2]) / "bmpsuite")) copied = tallyfuzz::copySeedFiles(fs::path(argv[2]) / "bmpsuite", ".bmp", corpus);
  std::printf("seed_bmp: %zu own fixtures, %zu hostile, %d suite files\n", ownSeeds().size(), hostile, copied);
  return 0;
}
