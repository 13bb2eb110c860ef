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

const std::uint8_t* rowAbove(const TileRowSource& source, int k) {
  return k == 0 ? source.above : source.rows[static_cast<std::size_t>(k - 1)];
}

void measurePortably(const TileRowSource& source, int fromX, std::uint16_t* across, std::uint16_t* down) {
  for (int x = fromX; x < source.width; ++x) {
    const std::size_t tile = static_cast<std::size_t>(x / kTileSize);
    if (x % kTileSize == 0) across[tile] = down[tile] = 0;
    for (int k = 0; k < source.count; ++k) {
      const std::uint8_t* row = source.rows[static_cast<std::size_t>(k)];
      if (x + 1 < source.width) across[tile] = static_cast<std::uint16_t>(across[tile] + std::abs(row[x + 1] - row[x]));
      if (const std::uint8_t* above = rowAbove(source, k)) {
        down[tile] = static_cast<std::uint16_t>(down[tile] + std::abs(row[x] - above[x]));
      }
    }
  }
}

void measurePortableRow(const TileRowSource& source, std::uint16_t* across, std::uint16_t* down) {
  measurePortably(source, 0, across, down);
}

#if defined(__SSE2__)
// A sum of absolute differences adds 8 bytes: two tiles at once. Masking the upper 4 of each 8
// leaves the first tile's own sum; the second's is the rest. The rows of a tile row are summed in
// registers and each tile written once.
template <int Rows>
void measureSse2Blocks(const TileRowSource& source, int& x, std::uint16_t* across, std::uint16_t* down) {
  const __m128i lowFours = _mm_set_epi32(0, -1, 0, -1);
  // Each 64-bit lane gives its low tile and the rest, side by side as two 16-bit values.
  const auto store = [](std::uint16_t* tiles, __m128i all, __m128i low) {
    const __m128i pairs = _mm_or_si128(low, _mm_slli_epi64(_mm_sub_epi64(all, low), 16));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(tiles), _mm_shuffle_epi32(pairs, 0b10'00'10'00));
  };
  // The last block is moved back to end just before the row's last pixel; the tiles it shares
  // with the one before are written again, with the same sums.
  const auto block = [&](int at) {
    __m128i acrossAll = _mm_setzero_si128();
    __m128i acrossLow = _mm_setzero_si128();
    __m128i downAll = _mm_setzero_si128();
    __m128i downLow = _mm_setzero_si128();
    __m128i up = source.above != nullptr ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.above + at))
                                         : _mm_setzero_si128();
    for (int k = 0; k < Rows; ++k) {
      const std::uint8_t* row = source.rows[static_cast<std::size_t>(k)] + at;
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
      const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 1));
      const __m128i hereLow = _mm_and_si128(here, lowFours);
      acrossAll = _mm_add_epi64(acrossAll, _mm_sad_epu8(here, right));
      acrossLow = _mm_add_epi64(acrossLow, _mm_sad_epu8(hereLow, _mm_and_si128(right, lowFours)));
      if (k > 0 || source.above != nullptr) {
        downAll = _mm_add_epi64(downAll, _mm_sad_epu8(here, up));
        downLow = _mm_add_epi64(downLow, _mm_sad_epu8(hereLow, _mm_and_si128(up, lowFours)));
      }
      up = here;
    }
    store(across + at / kTileSize, acrossAll, acrossLow);
    store(down + at / kTileSize, downAll, downLow);
  };
  for (; x + 17 <= source.width; x += 16) block(x);
  if (x + 1 < source.width && source.width >= 17) {
    const int last = (source.width - 17) / kTileSize * kTileSize;
    block(last);
    x = last + 16;
  }
}

void measureSse2Row(const TileRowSource& source, std::uint16_t* across, std::uint16_t* down) {
  int x = 0;
  switch (source.count) {
    case 4: measureSse2Blocks<4>(source, x, across, down); break;
    case 3: measureSse2Blocks<3>(source, x, across, down); break;
    case 2: measureSse2Blocks<2>(source, x, across, down); break;
    default: measureSse2Blocks<1>(source, x, across, down); break;
  }
  measurePortably(source, x, across, down);
}
#endif

}  // namespace

// The portable tail of every kernel: the tiles from fromX on.
void measureTileRowTail(const TileRowSource& source, int fromX, std::uint16_t* across, std::uint16_t* down) {
  measurePortably(source, fromX, across, down);
}

std::array<TileRowKernel, 3> tileRowKernels() noexcept {
  MeasureTileRow sse2 = nullptr;
#if defined(__SSE2__)
  sse2 = measureSse2Row;
#endif
  return {{{"portable", measurePortableRow},
           {"sse2", sse2},
           {"avx2", processorRunsAvx2() ? avx2TileRow() : nullptr}}};
}

MeasureTileRow fastestTileRow() noexcept {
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
