// SPDX-License-Identifier: Apache-2.0
#include "TileSteps.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Darkness.h"

namespace tallyread {

namespace {

// With nothing measured ahead of it, the tail's loop covers the whole row from column 0, so this
// kernel needs no minimum width.
void measurePortableRow(const TileRowSource& source, const TileRowSteps& steps) { measureTileRowTail(source, 0, steps); }

#if defined(__SSE2__)
// Sums of absolute differences add 8 bytes: a pair of tiles at once. Masking bytes first leaves
// the sums of a part: the first 4 (the pair's first tile), the first 3 or bytes 4 to 6 (a tile's
// steps across that stay inside it). The rows of a tile row are summed in registers and each sum
// written once.
template <int Rows>
void measureSse2Block(const TileRowSource& source, int at, const TileRowSteps& steps) {
  const __m128i firstTile = _mm_set_epi32(0, -1, 0, -1);
  const __m128i firstInside = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i secondInside = _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0);
  // Both operands are masked alike, so a cleared byte is 0 in each and adds no difference.
  const auto sad = [](__m128i a, __m128i b, __m128i mask) { return _mm_sad_epu8(_mm_and_si128(a, mask), _mm_and_si128(b, mask)); };
  __m128i across = _mm_setzero_si128();
  __m128i acrossFirst = _mm_setzero_si128();
  __m128i acrossSecond = _mm_setzero_si128();
  __m128i downInside = _mm_setzero_si128();
  __m128i downInsideFirst = _mm_setzero_si128();
  __m128i downTop = _mm_setzero_si128();
  __m128i downTopFirst = _mm_setzero_si128();
  // For k = 0 this holds the row above the tiles; later passes replace it with the row just
  // measured. With no row above, the zeros go unused and downTop stays 0.
  __m128i up = source.above != nullptr ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.above + at))
                                       : _mm_setzero_si128();
  for (int k = 0; k < Rows; ++k) {
    const std::uint8_t* row = source.rows[static_cast<std::size_t>(k)] + at;
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    // This load reaches pixel at + 16, so the caller must leave 17 readable pixels from `at`, one
    // more than the block measures.
    const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 1));
    across = _mm_add_epi64(across, _mm_sad_epu8(here, right));
    acrossFirst = _mm_add_epi64(acrossFirst, sad(here, right, firstInside));
    acrossSecond = _mm_add_epi64(acrossSecond, sad(here, right, secondInside));
    // Only the first row's steps down come from outside the tiles, so they go to downTop and stay
    // out of the inside sums.
    if (k > 0) {
      downInside = _mm_add_epi64(downInside, _mm_sad_epu8(here, up));
      downInsideFirst = _mm_add_epi64(downInsideFirst, sad(here, up, firstTile));
    } else if (source.above != nullptr) {
      downTop = _mm_sad_epu8(here, up);
      downTopFirst = sad(here, up, firstTile);
    }
    up = here;
  }
  // Each 64-bit half holds one pair's sum, at most 4 rows * 8 pixels * 255 = 8160, so its low 32
  // bits are enough and the narrowing to 16 bits loses nothing.
  const auto lane = [](__m128i sums, int which) { return _mm_cvtsi128_si32(which == 0 ? sums : _mm_srli_si128(sums, 8)); };
  // `at` must be a multiple of kPairWidth, or the sums would land in the wrong cells. At 24, the
  // block fills pairs 3 and 4 and tiles 6 to 9.
  const int pair = at / kPairWidth;
  const int tile = at / kTileSize;
  for (int which = 0; which < 2; ++which) {
    // Results are assigned, not added, which is what lets an overlapping block measure the same
    // pairs twice.
    steps.pairAcross[pair + which] = static_cast<std::uint16_t>(lane(across, which));
    steps.pairDownInside[pair + which] = static_cast<std::uint16_t>(lane(downInside, which));
    const int first = tile + 2 * which;
    steps.acrossInside[first] = static_cast<std::uint16_t>(lane(acrossFirst, which));
    steps.acrossInside[first + 1] = static_cast<std::uint16_t>(lane(acrossSecond, which));
    steps.downInside[first] = static_cast<std::uint16_t>(lane(downInsideFirst, which));
    // Each step down belongs to one of the pair's two tiles, so the second tile is the remainder.
    // Steps across need their own mask instead, because those leaving bytes 3 and 7 cross a tile's
    // edge.
    steps.downInside[first + 1] = static_cast<std::uint16_t>(lane(downInside, which) - lane(downInsideFirst, which));
    steps.downIntoTop[first] = static_cast<std::uint16_t>(lane(downTopFirst, which));
    steps.downIntoTop[first + 1] = static_cast<std::uint16_t>(lane(downTop, which) - lane(downTopFirst, which));
  }
}

// Every whole block of a row; the last one is moved back to end just before the row's last pixel,
// and what it shares with the one before is written again, with the same sums.
template <int Rows>
int measureSse2Blocks(const TileRowSource& source, const TileRowSteps& steps) {
  constexpr int kBlock = 16;
  int x = 0;
  for (; x + kBlock + 1 <= source.width; x += kBlock) measureSse2Block<Rows>(source, x, steps);
  if (x + 1 < source.width && source.width >= kBlock + 1) {
    // Rounding down to a whole pair keeps the cells aligned. For width 45 the loop stops at x =
    // 32, last is 28 / 8 * 8 = 24, and the tail starts at 40. Below 17 pixels no block runs and
    // the tail gets everything.
    const int last = (source.width - kBlock - 1) / kPairWidth * kPairWidth;
    measureSse2Block<Rows>(source, last, steps);
    x = last + kBlock;
  }
  return x;
}

void measureSse2Row(const TileRowSource& source, const TileRowSteps& steps) {
  int x = 0;
  // The row count becomes a template argument, so each block's loop has a fixed length; a count of
  // 1 takes the default.
  switch (source.count) {
    case 4: x = measureSse2Blocks<4>(source, steps); break;
    case 3: x = measureSse2Blocks<3>(source, steps); break;
    case 2: x = measureSse2Blocks<2>(source, steps); break;
    default: x = measureSse2Blocks<1>(source, steps); break;
  }
  measureTileRowTail(source, x, steps);
}
#endif

}  // namespace

void measureTileRowTail(const TileRowSource& source, int fromX, const TileRowSteps& steps) {
  for (int x = fromX; x < source.width; ++x) {
    const int pair = x / kPairWidth;
    const int tile = x / kTileSize;
    // The tail adds into its cells, so each is cleared at its first column. A fromX inside a pair
    // would skip this and add to whatever the arrays held.
    if (x % kPairWidth == 0) steps.pairAcross[pair] = steps.pairDownInside[pair] = 0;
    if (x % kTileSize == 0) steps.acrossInside[tile] = steps.downInside[tile] = steps.downIntoTop[tile] = 0;
    // With greys 10, 10, 10, 10, 200 the step of 190 leaves x = 3, the tile's last column: it
    // counts in pairAcross[0] but not in acrossInside[0].
    const bool stepStaysInside = x % kTileSize != kTileSize - 1;
    for (int k = 0; k < source.count; ++k) {
      const std::uint8_t* row = source.rows[static_cast<std::size_t>(k)];
      // The picture's last column has no right neighbour, so it adds only steps down.
      if (x + 1 < source.width) {
        const int step = std::abs(row[x + 1] - row[x]);
        steps.pairAcross[pair] = static_cast<std::uint16_t>(steps.pairAcross[pair] + step);
        if (stepStaysInside) steps.acrossInside[tile] = static_cast<std::uint16_t>(steps.acrossInside[tile] + step);
      }
      if (k > 0) {
        const int step = std::abs(row[x] - source.rows[static_cast<std::size_t>(k - 1)][x]);
        steps.pairDownInside[pair] = static_cast<std::uint16_t>(steps.pairDownInside[pair] + step);
        steps.downInside[tile] = static_cast<std::uint16_t>(steps.downInside[tile] + step);
      } else if (source.above != nullptr) {
        steps.downIntoTop[tile] = static_cast<std::uint16_t>(steps.downIntoTop[tile] + std::abs(row[x] - source.above[x]));
      }
    }
  }
}

std::array<TileRowKernel, 3> tileRowKernels() noexcept {
  MeasureTileRow sse2 = nullptr;
#if defined(__SSE2__)
  sse2 = measureSse2Row;
#endif
  // Order matters here: fastestTileRow takes the last entry that is not null. The AVX2 kernel is
  // offered only after the processor check, since running it elsewhere would fault.
  return {{{"portable", measurePortableRow},
           {"sse2", sse2},
           {"avx2", processorRunsAvx2() ? avx2TileRow() : nullptr}}};
}

MeasureTileRow fastestTileRow() noexcept {
  // Chosen once, on the first call; C++ makes this initialisation safe between threads. The
  // portable entry is not null, so neither is the result.
  static const MeasureTileRow fastest = [] {
    MeasureTileRow chosen = nullptr;
    for (const TileRowKernel& kernel : tileRowKernels()) {
      if (kernel.measure != nullptr) chosen = kernel.measure;
    }
    return chosen;
  }();
  return fastest;
}

}  // namespace tallyread
