// SPDX-License-Identifier: Apache-2.0
// The column kernel for SSE2, 64 bytes of a row per step.
#include "AreaStretchKernels.h"

#if TALLY_X86_KERNELS
#include <emmintrin.h>

namespace tallyglass::stretch {

// SSE2, which every x86-64 processor has. Inner rows are added in 16-bit lanes, 128 at a time so
// that the lanes stay below 32768; the weights are applied by multiply-adds of 16-bit pairs
// (head, tail) and (inner sum, 0), which need weights below 32768 as well.
void sumColumnsSse2(const RowBand& band, std::size_t bytes, std::uint32_t* sums) {
  // The multiply-add reads its 16-bit lanes as signed: 128 rows of 255 add up to 32640, which
  // still fits, while 129 would give 32895 and turn negative.
  constexpr std::int64_t kRowsPerLane = 128;
  const __m128i zero = _mm_setzero_si128();
  // The head weight sits in the low half of each 32-bit lane and the tail weight in the high half,
  // the order in which the unpacks below pair the bytes. With weights 3 and 1, bytes 10 and 20
  // give 10 * 3 + 20 * 1 = 50.
  const __m128i edgeWeights = _mm_set1_epi32(static_cast<int>(band.headWeight | band.tailWeight << 16));
  const __m128i innerWeight = _mm_set1_epi32(static_cast<int>(band.innerWeight));
  const auto store = [](std::uint32_t* at, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value); };
  const auto add = [](std::uint32_t* at, __m128i value) {
    auto* lanes = reinterpret_cast<__m128i*>(at);
    _mm_storeu_si128(lanes, _mm_add_epi32(_mm_loadu_si128(lanes), value));
  };
  std::size_t b = 0;
  for (; b + kBlockBytes <= bytes; b += kBlockBytes) {
    const std::uint8_t* head = band.head + b;
    const std::uint8_t* tail = band.tailOrHead() + b;
    prefetch(head);
    prefetch(tail);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      const __m128i headBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(head + 16 * i));
      const __m128i tailBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail + 16 * i));
      const __m128i headLow = _mm_unpacklo_epi8(headBytes, zero);
      const __m128i headHigh = _mm_unpackhi_epi8(headBytes, zero);
      const __m128i tailLow = _mm_unpacklo_epi8(tailBytes, zero);
      const __m128i tailHigh = _mm_unpackhi_epi8(tailBytes, zero);
      std::uint32_t* out = sums + b + 16 * i;
      // These stores overwrite, so sums needs no clearing beforehand; they must come before the
      // inner rows, which are added on top.
      store(out, _mm_madd_epi16(_mm_unpacklo_epi16(headLow, tailLow), edgeWeights));
      store(out + 4, _mm_madd_epi16(_mm_unpackhi_epi16(headLow, tailLow), edgeWeights));
      store(out + 8, _mm_madd_epi16(_mm_unpacklo_epi16(headHigh, tailHigh), edgeWeights));
      store(out + 12, _mm_madd_epi16(_mm_unpackhi_epi16(headHigh, tailHigh), edgeWeights));
    }
    // Each batch starts from zeroed lanes and is weighted into the 32-bit sums before the next:
    // 300 inner rows go as 128, 128 and 44.
    for (std::int64_t done = 0; done < band.innerRows; done += kRowsPerLane) {
      __m128i lanes[8] = {};
      const std::int64_t rows = std::min(kRowsPerLane, band.innerRows - done);
      const std::uint8_t* row = band.innerRow(done) + b;
      for (std::int64_t r = 0; r < rows; ++r, row += band.stride) {
        prefetch(row);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
          const __m128i bytes16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * i));
          lanes[2 * i] = _mm_add_epi16(lanes[2 * i], _mm_unpacklo_epi8(bytes16, zero));
          lanes[2 * i + 1] = _mm_add_epi16(lanes[2 * i + 1], _mm_unpackhi_epi8(bytes16, zero));
        }
      }
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) {
        // Lane register i holds columns 8 * i to 8 * i + 7 of the block, because the low and high
        // halves of each 16 bytes went to neighbouring registers.
        std::uint32_t* out = sums + b + 8 * i;
        add(out, _mm_madd_epi16(_mm_unpacklo_epi16(lanes[i], zero), innerWeight));
        add(out + 4, _mm_madd_epi16(_mm_unpackhi_epi16(lanes[i], zero), innerWeight));
      }
    }
  }
  // The last 0 to 63 columns; moving head moves the inner and tail rows too, as their addresses
  // are derived from it.
  sumColumnsPortable<std::uint32_t>(band.from(b), bytes - b, sums + b);
}

}  // namespace tallyglass::stretch

#endif  // TALLY_X86_KERNELS
