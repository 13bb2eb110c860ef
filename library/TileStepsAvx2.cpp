// SPDX-License-Identifier: Apache-2.0
// The tile measure for AVX2, 32 pixels per step, compiled for AVX2 through its own attribute so
// that the rest of the library stays baseline x86-64; chosen only after the processor was asked.
#include "TileSteps.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#define TALLY_AVX2 __attribute__((target("avx2")))

namespace tallyread {

namespace {

TALLY_AVX2 inline __m256i load32(const std::uint8_t* bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

// Eight tiles from four sums of 8 bytes and the sums of their low 4 bytes: each 64-bit lane gives
// its low tile and the rest, side by side as two 16-bit values, and the four lanes' pairs are
// gathered into one 128-bit store.
TALLY_AVX2 inline void storeTiles(std::uint16_t* tiles, __m256i all, __m256i low) {
  const __m256i pairs = _mm256_or_si256(low, _mm256_slli_epi64(_mm256_sub_epi64(all, low), 16));
  const __m256i gathered = _mm256_permute4x64_epi64(_mm256_shuffle_epi32(pairs, 0b10'00'10'00), 0b10'00'10'00);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(tiles), _mm256_castsi256_si128(gathered));
}

// The tiles of one block of 32 pixels at `at`, of a tile row of Rows picture rows.
template <int Rows>
TALLY_AVX2 void measureBlock(const TileRowSource& source, int at, std::uint16_t* across, std::uint16_t* down) {
  const __m256i lowFours = _mm256_set_epi32(0, -1, 0, -1, 0, -1, 0, -1);
  __m256i acrossAll = _mm256_setzero_si256();
  __m256i acrossLow = _mm256_setzero_si256();
  __m256i downAll = _mm256_setzero_si256();
  __m256i downLow = _mm256_setzero_si256();
  __m256i up = source.above != nullptr ? load32(source.above + at) : _mm256_setzero_si256();
  for (int k = 0; k < Rows; ++k) {
    const std::uint8_t* row = source.rows[static_cast<std::size_t>(k)] + at;
    const __m256i here = load32(row);
    const __m256i right = load32(row + 1);
    const __m256i hereLow = _mm256_and_si256(here, lowFours);
    acrossAll = _mm256_add_epi64(acrossAll, _mm256_sad_epu8(here, right));
    acrossLow = _mm256_add_epi64(acrossLow, _mm256_sad_epu8(hereLow, _mm256_and_si256(right, lowFours)));
    if (k > 0 || source.above != nullptr) {
      downAll = _mm256_add_epi64(downAll, _mm256_sad_epu8(here, up));
      downLow = _mm256_add_epi64(downLow, _mm256_sad_epu8(hereLow, _mm256_and_si256(up, lowFours)));
    }
    up = here;
  }
  storeTiles(across + at / kTileSize, acrossAll, acrossLow);
  storeTiles(down + at / kTileSize, downAll, downLow);
}

// Every whole block of a row; the last one is moved back to end just before the row's last pixel,
// and the tiles it shares with the one before are written again, with the same sums.
template <int Rows>
TALLY_AVX2 void measureBlocks(const TileRowSource& source, int& x, std::uint16_t* across, std::uint16_t* down) {
  constexpr int kBlock = 32;
  for (; x + kBlock + 1 <= source.width; x += kBlock) measureBlock<Rows>(source, x, across, down);
  if (x + 1 < source.width && source.width >= kBlock + 1) {
    const int last = (source.width - kBlock - 1) / kTileSize * kTileSize;
    measureBlock<Rows>(source, last, across, down);
    x = last + kBlock;
  }
}

TALLY_AVX2 void measureAvx2Row(const TileRowSource& source, std::uint16_t* across, std::uint16_t* down) {
  int x = 0;
  switch (source.count) {
    case 4: measureBlocks<4>(source, x, across, down); break;
    case 3: measureBlocks<3>(source, x, across, down); break;
    case 2: measureBlocks<2>(source, x, across, down); break;
    default: measureBlocks<1>(source, x, across, down); break;
  }
  measureTileRowTail(source, x, across, down);
}

}  // namespace

MeasureTileRow avx2TileRow() noexcept { return measureAvx2Row; }

}  // namespace tallyread

#else

namespace tallyread {
MeasureTileRow avx2TileRow() noexcept { return nullptr; }
}  // namespace tallyread

#endif
