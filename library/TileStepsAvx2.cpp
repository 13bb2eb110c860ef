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

TALLY_AVX2 inline __m256i maskedSad(__m256i a, __m256i b, __m256i mask) {
  return _mm256_sad_epu8(_mm256_and_si256(a, mask), _mm256_and_si256(b, mask));
}

// The low 32 bits of each 64-bit lane, in order.
TALLY_AVX2 inline __m128i lowHalves(__m256i lanes) {
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// Four pairs' sums (one per 64-bit lane, each below 65536) stored as four 16-bit values.
TALLY_AVX2 inline void storePairs(std::uint16_t* to, __m256i sums) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packus_epi32(lowHalves(sums), _mm_setzero_si128()));
}

// Eight tiles' sums stored as 16-bit values in order: each lane's first tile, then its second.
TALLY_AVX2 inline void storeTiles(std::uint16_t* to, __m256i firsts, __m256i seconds) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), lowHalves(_mm256_or_si256(firsts, _mm256_slli_epi64(seconds, 16))));
}

// As the SSE2 block (TileSteps.cpp), four pairs of tiles at once.
template <int Rows>
TALLY_AVX2 void measureBlock(const TileRowSource& source, int at, const TileRowSteps& steps) {
  const __m256i firstTile = _mm256_set_epi32(0, -1, 0, -1, 0, -1, 0, -1);
  const __m256i firstInside = _mm256_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF, 0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m256i secondInside = _mm256_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0, 0x00FFFFFF, 0, 0x00FFFFFF, 0);
  __m256i across = _mm256_setzero_si256();
  __m256i acrossFirst = _mm256_setzero_si256();
  __m256i acrossSecond = _mm256_setzero_si256();
  __m256i downInside = _mm256_setzero_si256();
  __m256i downInsideFirst = _mm256_setzero_si256();
  __m256i downTop = _mm256_setzero_si256();
  __m256i downTopFirst = _mm256_setzero_si256();
  __m256i up = source.above != nullptr ? load32(source.above + at) : _mm256_setzero_si256();
  for (int k = 0; k < Rows; ++k) {
    const std::uint8_t* row = source.rows[static_cast<std::size_t>(k)] + at;
    const __m256i here = load32(row);
    const __m256i right = load32(row + 1);
    across = _mm256_add_epi64(across, _mm256_sad_epu8(here, right));
    acrossFirst = _mm256_add_epi64(acrossFirst, maskedSad(here, right, firstInside));
    acrossSecond = _mm256_add_epi64(acrossSecond, maskedSad(here, right, secondInside));
    if (k > 0) {
      downInside = _mm256_add_epi64(downInside, _mm256_sad_epu8(here, up));
      downInsideFirst = _mm256_add_epi64(downInsideFirst, maskedSad(here, up, firstTile));
    } else if (source.above != nullptr) {
      downTop = _mm256_sad_epu8(here, up);
      downTopFirst = maskedSad(here, up, firstTile);
    }
    up = here;
  }
  const int pair = at / kPairWidth;
  const int tile = at / kTileSize;
  storePairs(steps.pairAcross + pair, across);
  storePairs(steps.pairDownInside + pair, downInside);
  storeTiles(steps.acrossInside + tile, acrossFirst, acrossSecond);
  storeTiles(steps.downInside + tile, downInsideFirst, _mm256_sub_epi64(downInside, downInsideFirst));
  storeTiles(steps.downIntoTop + tile, downTopFirst, _mm256_sub_epi64(downTop, downTopFirst));
}

template <int Rows>
TALLY_AVX2 int measureBlocks(const TileRowSource& source, const TileRowSteps& steps) {
  constexpr int kBlock = 32;
  int x = 0;
  for (; x + kBlock + 1 <= source.width; x += kBlock) measureBlock<Rows>(source, x, steps);
  if (x + 1 < source.width && source.width >= kBlock + 1) {
    const int last = (source.width - kBlock - 1) / kPairWidth * kPairWidth;
    measureBlock<Rows>(source, last, steps);
    x = last + kBlock;
  }
  return x;
}

TALLY_AVX2 void measureAvx2Row(const TileRowSource& source, const TileRowSteps& steps) {
  int x = 0;
  switch (source.count) {
    case 4: x = measureBlocks<4>(source, steps); break;
    case 3: x = measureBlocks<3>(source, steps); break;
    case 2: x = measureBlocks<2>(source, steps); break;
    default: x = measureBlocks<1>(source, steps); break;
  }
  measureTileRowTail(source, x, steps);
}

}  // namespace

MeasureTileRow avx2TileRow() noexcept { return measureAvx2Row; }

}  // namespace tallyread

#else

namespace tallyread {
MeasureTileRow avx2TileRow() noexcept { return nullptr; }
}  // namespace tallyread

#endif
