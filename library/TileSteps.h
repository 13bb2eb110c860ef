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

// Writes the steps of every tile of one row of tiles: across[t] and down[t] for tile t, the sums of
// |grey(x + 1, y) - grey(x, y)| and of |grey(x, y) - grey(x, y - 1)| over its pixels (a tile cut
// by the picture's edge sums what it holds).
using MeasureTileRow = void (*)(const TileRowSource& source, std::uint16_t* across, std::uint16_t* down);

// The implementations this processor runs, the portable one first and the fastest last.
struct TileRowKernel {
  const char* name;
  MeasureTileRow measure;
};
std::array<TileRowKernel, 3> tileRowKernels() noexcept;  // portable, SSE2, AVX2; measure null where not runnable

// The fastest of them.
MeasureTileRow fastestTileRow() noexcept;

// The AVX2 kernel, or null where the library has none; and the portable measure of the tiles from
// fromX on, which every kernel leaves the end of a row to.
MeasureTileRow avx2TileRow() noexcept;
void measureTileRowTail(const TileRowSource& source, int fromX, std::uint16_t* across, std::uint16_t* down);

}  // namespace tallyread

#endif  // TALLYREAD_TILE_STEPS_H
