// SPDX-License-Identifier: Apache-2.0
// The column kernels of the area stretch: every byte column of a band of source rows added up with
// the rows' weights, in plain code and with SSE2 and AVX2. Private to the stretch and its tests.
#ifndef TALLYGLASS_AREA_STRETCH_KERNELS_H
#define TALLYGLASS_AREA_STRETCH_KERNELS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <xmmintrin.h>
#define TALLY_X86_KERNELS 1
#endif

namespace tallyglass::stretch {

// The source rows that one target row covers, from some column on (see Coverage): the head row,
// which counts headWeight, the innerRows whole rows below it, innerWeight each, and the tail row
// below those, tailWeight; there is no tail row when tailWeight is 0.
struct RowBand {
  const std::uint8_t* head = nullptr;
  std::ptrdiff_t stride = 0;
  std::int64_t innerRows = 0;
  std::uint32_t headWeight = 0;
  std::uint32_t innerWeight = 0;
  std::uint32_t tailWeight = 0;

  const std::uint8_t* innerRow(std::int64_t i) const noexcept { return head + (i + 1) * stride; }
  // The tail row, or the head row again when there is none (it then counts nothing).
  const std::uint8_t* tailOrHead() const noexcept { return tailWeight != 0 ? innerRow(innerRows) : head; }
  RowBand from(std::size_t byte) const noexcept {
    RowBand moved = *this;
    moved.head += byte;
    return moved;
  }
};

// Every byte column of a band added up with the rows' weights: sums[b] is headWeight times byte b
// of the head row, plus innerWeight times the sum of byte b of the inner rows, plus tailWeight
// times byte b of the tail row, for b below bytes. Reads those bytes of the rows and no others.
// Byte by byte, whatever the pixel format: the channels are told apart only once the band is a
// single row of sums.
template <typename Sum>
using ColumnSums = void (*)(const RowBand& band, std::size_t bytes, Sum* sums);

// Row after row, in plain loops that any processor runs. Inner rows are added up before they are
// weighted, which is exact because innerRows times innerWeight is at most the source's height.
template <typename Sum>
void sumColumnsPortable(const RowBand& band, std::size_t bytes, Sum* sums) {
  std::fill(sums, sums + bytes, Sum{0});
  for (std::int64_t r = 0; r < band.innerRows; ++r) {
    const std::uint8_t* row = band.innerRow(r);
    for (std::size_t b = 0; b < bytes; ++b) sums[b] += row[b];
  }
  const std::uint8_t* head = band.head;
  const std::uint8_t* tail = band.tailOrHead();
  for (std::size_t b = 0; b < bytes; ++b) {
    sums[b] = sums[b] * band.innerWeight + Sum{head[b]} * band.headWeight + Sum{tail[b]} * band.tailWeight;
  }
}

#if TALLY_X86_KERNELS

// The vector kernels go down all the rows of a band 64 bytes wide at a time, with the sums in
// registers. Reading the rows side by side defeats the processor's own guess of what comes next,
// so each row is fetched this far ahead.
constexpr std::size_t kBlockBytes = 64;
constexpr std::size_t kPrefetchAhead = 4 * kBlockBytes;

inline void prefetch(const std::uint8_t* at) noexcept {
  _mm_prefetch(reinterpret_cast<const char*>(at + kPrefetchAhead), _MM_HINT_T0);
}

// SSE2, which every x86-64 processor has (AreaStretchSse2.cpp).
void sumColumnsSse2(const RowBand& band, std::size_t bytes, std::uint32_t* sums);
// AVX2, to be called only where the processor has it (AreaStretchAvx2.cpp).
void sumColumnsAvx2(const RowBand& band, std::size_t bytes, std::uint32_t* sums);

#endif  // TALLY_X86_KERNELS

}  // namespace tallyglass::stretch

#endif  // TALLYGLASS_AREA_STRETCH_KERNELS_H
