// SPDX-License-Identifier: Apache-2.0
// The pictures the finding benchmark reads, all grey with rows exactly as wide as the picture:
// pages from the page generator (scripts/pages/make_pages.py), run when a benchmark first needs
// them and written to a scratch folder, tiles of them, and the worst cases made here.
#ifndef TALLY_BENCH_FIND_PICTURES_H
#define TALLY_BENCH_FIND_PICTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "Tallyread.h"

namespace tallybench {

struct GreyPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // top row first, width bytes a row

  double pixelCount() const { return static_cast<double>(width) * height; }
  TBitmap view() const { return TBitmap::View(pixels.data(), width, height, width, pfGrey8); }
};

// A page the generator makes from these arguments (besides the folder, the count and the
// format); throws std::runtime_error when the generator cannot run.
GreyPicture generatedPage(const std::vector<std::string>& arguments);
// How many Code 39 symbols the generator put on that page, from its truth file.
int symbolsOnGeneratedPage(const std::vector<std::string>& arguments);
// The same page as a JPEG file (at the generator's JPEG quality, 60), in the scratch folder.
std::string generatedJpegFile(const std::vector<std::string>& arguments);

// The generator's arguments for the pages the benchmark reads.
std::vector<std::string> a4PageWithTwoSymbols();
std::vector<std::string> blankPage();
std::vector<std::string> pageOfText();
std::vector<std::string> photoOfLabel();
std::vector<std::string> tileOfOneMegapixel();

// The picture repeated `across` times side by side and `down` times one under another.
GreyPicture tiled(const GreyPicture& tile, int across, int down);

// Worst cases, each width x height, made from a fixed seed.
enum class WorstCase {
  StripesAcrossRows,  // random narrow and wide bars from top to bottom, with noise
  StripeBands,        // bands of such bars, upright and lying by turns, with noise
  UniformNoise,
  Checkerboard1,      // squares of 1 pixel
  Checkerboard2,      // squares of 2 pixels
};
const char* worstCaseName(WorstCase kind);
GreyPicture worstCasePicture(WorstCase kind, int width, int height);

// Runs a program with its output and errors thrown away; its exit status, or -1 when it did not
// exit (killed by a signal, or never started).
int runQuietly(const std::vector<std::string>& arguments);

}  // namespace tallybench

#endif  // TALLY_BENCH_FIND_PICTURES_H
