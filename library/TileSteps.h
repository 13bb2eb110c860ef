// SPDX-License-Identifier: Apache-2.0
// The brightness steps of a picture summed over small tiles, in one pass over its pixels: the
// finder's first look at where bars may stand (see CandidateAreas.h). Private to the library (and
// its tests).
#ifndef TALLYREAD_TILE_STEPS_H
#define TALLYREAD_TILE_STEPS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "GreyPixels.h"

namespace tallyread {

// Tiles are squares of this many pixels.
inline constexpr int kTileSize = 4;

// One row of tiles to measure: its picture rows (kTileSize of them, fewer at the bottom) and the
// row above them (null for the top row of the picture), each `width` greys.
struct TileRowSource {
  std::array<const std::uint8_t*, kTileSize> rows;
  int count;
  const std::uint8_t* above;
  int width;
};

// The steps of one row of tiles, as sums of |grey(x + 1, y) - grey(x, y)| ("across") and
// |grey(x, y) - grey(x, y - 1)| ("down") over the tiles' pixels. A bar whose end lies on a tile's
// edge must not make the tiles inside it look busy, so steps that cross a tile's edge are kept
// apart where a cell of the other kind must leave them out (see CandidateAreas.cpp):
struct TileRowSteps {
  // For each pair of tiles side by side (tiles 2p and 2p + 1): every step across in its rows,
  // and the steps down between its own rows (not from the row above).
  std::uint16_t* pairAcross;
  std::uint16_t* pairDownInside;
  // For each tile: the steps across between its own columns (not into the next tile), the
  // steps down between its own rows, and those from the row above into its top row.
  std::uint16_t* acrossInside;
  std::uint16_t* downInside;
  std::uint16_t* downIntoTop;
};

// Measures one row of tiles; a tile (or pair) cut by the picture's edge sums what it holds.
using MeasureTileRow = void (*)(const TileRowSource& source, const TileRowSteps& steps);

// The implementations this processor runs, the portable one first and the fastest last.
struct TileRowKernel {
  const char* name;
  MeasureTileRow measure;
};
std::array<TileRowKernel, 3> tileRowKernels() noexcept;  // portable, SSE2, AVX2; measure null where not runnable

// The fastest of them.
MeasureTileRow fastestTileRow() noexcept;

// The AVX2 kernel, or null where the library has none; and the portable measure of the tiles from
// fromX (a multiple of a pair's width) on, which every kernel leaves the end of a row to.
MeasureTileRow avx2TileRow() noexcept;
void measureTileRowTail(const TileRowSource& source, int fromX, const TileRowSteps& steps);

// Pixels across a pair of tiles.
inline constexpr int kPairWidth = 2 * kTileSize;

}  // namespace tallyread

#endif  // TALLYREAD_TILE_STEPS_H
