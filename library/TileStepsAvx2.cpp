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

// The four 64-bit sums of a register.
struct Lanes {
  alignas(32) std::uint64_t sums[4];
};

TALLY_AVX2 inline Lanes lanesOf(__m256i sums) {
  Lanes lanes;
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.sums), sums);
  return lanes;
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
  const Lanes all = lanesOf(across), first = lanesOf(acrossFirst), second = lanesOf(acrossSecond);
  const Lanes inside = lanesOf(downInside), insideFirst = lanesOf(downInsideFirst);
  const Lanes top = lanesOf(downTop), topFirst = lanesOf(downTopFirst);
  const int pair = at / kPairWidth;
  const int tile = at / kTileSize;
  for (int which = 0; which < 4; ++which) {
    steps.pairAcross[pair + which] = static_cast<std::uint16_t>(all.sums[which]);
    steps.pairDownInside[pair + which] = static_cast<std::uint16_t>(inside.sums[which]);
    const int firstOfPair = tile + 2 * which;
    steps.acrossInside[firstOfPair] = static_cast<std::uint16_t>(first.sums[which]);
    steps.acrossInside[firstOfPair + 1] = static_cast<std::uint16_t>(second.sums[which]);
    steps.downInside[firstOfPair] = static_cast<std::uint16_t>(insideFirst.sums[which]);
    steps.downInside[firstOfPair + 1] = static_cast<std::uint16_t>(inside.sums[which] - insideFirst.sums[which]);
    steps.downIntoTop[firstOfPair] = static_cast<std::uint16_t>(topFirst.sums[which]);
    steps.downIntoTop[firstOfPair + 1] = static_cast<std::uint16_t>(top.sums[which] - topFirst.sums[which]);
  }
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
