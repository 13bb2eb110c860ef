// SPDX-License-Identifier: Apache-2.0
// The column kernel for AVX2, 64 bytes of a row per step. Every function here is compiled for AVX2
// through its own attribute, so the rest of the program stays baseline x86-64; it runs only after
// the processor has been asked (see AreaStretch.cpp).
#include "AreaStretchKernels.h"

#if TALLY_X86_KERNELS
#include <immintrin.h>

#define TALLY_AVX2 __attribute__((target("avx2")))

namespace tallyglass::stretch {

// AVX2: the same with 256-bit registers, and 32-bit multiplies for the weights. Inner rows go into
// 16-bit lanes 256 at a time. The first 256 are weighted together with the head and tail rows, so
// that a band of up to 258 rows stores its sums once.
TALLY_AVX2 void sumColumnsAvx2(const RowBand& band, std::size_t bytes, std::uint32_t* sums) {
  constexpr std::int64_t kRowsPerLane = 256;
  const __m256i headWeight = _mm256_set1_epi32(static_cast<int>(band.headWeight));
  const __m256i tailWeight = _mm256_set1_epi32(static_cast<int>(band.tailWeight));
  const __m256i innerWeight = _mm256_set1_epi32(static_cast<int>(band.innerWeight));
  // The sums of up to 256 inner rows from row first on, 64 bytes from byte b on.
  const auto addRows = [&](__m256i (&lanes)[4], std::int64_t first, std::size_t b) TALLY_AVX2 {
    const std::int64_t rows = std::min(kRowsPerLane, band.innerRows - first);
    const std::uint8_t* row = band.innerRow(first) + b;
    for (std::int64_t r = 0; r < rows; ++r, row += band.stride) {
      prefetch(row);
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        const __m128i bytes16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * i));
        lanes[i] = _mm256_add_epi16(lanes[i], _mm256_cvtepu8_epi16(bytes16));
      }
    }
  };
  // Eight 16-bit lanes widened and weighted.
  const auto weighted = [&](__m128i lanes) TALLY_AVX2 { return _mm256_mullo_epi32(_mm256_cvtepu16_epi32(lanes), innerWeight); };
  std::size_t b = 0;
  if (band.innerRows == 0 && band.tailWeight == 0) {
    // A band of one row, as every band of a picture with fewer rows than the target is.
    for (; b + kBlockBytes <= bytes; b += kBlockBytes) {
      prefetch(band.head + b);
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) {
        const __m256i headBytes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(band.head + b + 8 * i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + b + 8 * i), _mm256_mullo_epi32(headBytes, headWeight));
      }
    }
  }
  for (; b + kBlockBytes <= bytes; b += kBlockBytes) {
    const std::uint8_t* head = band.head + b;
    const std::uint8_t* tail = band.tailOrHead() + b;
    prefetch(head);
    prefetch(tail);
    __m256i lanes[4] = {};
    if (band.innerRows > 0) addRows(lanes, 0, b);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      const __m256i headBytes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(head + 8 * i)));
      const __m256i tailBytes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tail + 8 * i)));
      const __m128i inner = i % 2 == 0 ? _mm256_castsi256_si128(lanes[i / 2]) : _mm256_extracti128_si256(lanes[i / 2], 1);
      const __m256i edges = _mm256_add_epi32(_mm256_mullo_epi32(headBytes, headWeight), _mm256_mullo_epi32(tailBytes, tailWeight));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + b + 8 * i), _mm256_add_epi32(edges, weighted(inner)));
    }
    for (std::int64_t done = kRowsPerLane; done < band.innerRows; done += kRowsPerLane) {
      __m256i more[4] = {};
      addRows(more, done, b);
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        auto* out = reinterpret_cast<__m256i*>(sums + b + 16 * i);
        _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), weighted(_mm256_castsi256_si128(more[i]))));
        _mm256_storeu_si256(out + 1, _mm256_add_epi32(_mm256_loadu_si256(out + 1), weighted(_mm256_extracti128_si256(more[i], 1))));
      }
    }
  }
  sumColumnsPortable<std::uint32_t>(band.from(b), bytes - b, sums + b);
}

}  // namespace tallyglass::stretch

#endif  // TALLY_X86_KERNELS
