// SPDX-License-Identifier: Apache-2.0
#include "LineProfiles.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "LineEdges.h"

namespace tallyread {

namespace {

// profile[x] = first[x] (widened) for the first row, += row[x] for the others.
void addRow(std::uint16_t* profile, const std::uint8_t* row, int count, bool first) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= count; x += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    __m128i low = _mm_unpacklo_epi8(bytes, zero);
    __m128i high = _mm_unpackhi_epi8(bytes, zero);
    __m128i* out = reinterpret_cast<__m128i*>(profile + x);
    if (!first) {
      low = _mm_add_epi16(low, _mm_loadu_si128(out));
      high = _mm_add_epi16(high, _mm_loadu_si128(out + 1));
    }
    _mm_storeu_si128(out, low);
    _mm_storeu_si128(out + 1, high);
  }
#endif
  for (; x < count; ++x) profile[x] = static_cast<std::uint16_t>((first ? 0 : profile[x]) + row[x]);
}

// The sum of four bytes, by halves side by side in one word.
std::uint16_t sumOfFour(const std::uint8_t* bytes) {
  static_assert(kLineDepth == 4);
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  const std::uint32_t pairs = (word & 0x00FF00FFu) + ((word >> 8) & 0x00FF00FFu);
  return static_cast<std::uint16_t>((pairs + (pairs >> 16)) & 0xFFFFu);
}

}  // namespace

const std::uint8_t* LineProfiles::greyRow(int y, int left, int count) {
  if (grey_.IsDirect()) return grey_.Row(y) + left;
  converted_.resize(static_cast<std::size_t>(count));
  grey_.RowPart(y, left, count, converted_.data());
  return converted_.data();
}

std::span<const std::uint16_t> LineProfiles::alongRows(int top, int left, int right) {
  const int count = right - left;
  profile_.resize(static_cast<std::size_t>(count));
  for (int k = 0; k < kLineDepth; ++k) {
    const int y = std::min(top + k, grey_.Height() - 1);
    addRow(profile_.data(), greyRow(y, left, count), count, k == 0);
  }
  return profile_;
}

std::span<const std::uint16_t> LineProfiles::downColumns(int left, int areaRight, int top, int bottom) {
  profile_.resize(static_cast<std::size_t>(bottom - top));
  const int columns = std::min(kLineDepth, areaRight - left);
  std::uint16_t* value = profile_.data();
  if (grey_.IsDirect() && columns == kLineDepth) {
    // The caller's own rows, a stride apart.
    const std::uint8_t* row = grey_.Row(top) + left;
    for (int y = top; y < bottom; ++y, ++value, row += grey_.Stride()) *value = sumOfFour(row);
    return profile_;
  }
  for (int y = top; y < bottom; ++y, ++value) {
    const std::uint8_t* row = greyRow(y, left, columns);
    if (columns == kLineDepth) {
      *value = sumOfFour(row);
      continue;
    }
    int sum = 0;
    for (int k = 0; k < kLineDepth; ++k) sum += row[std::min(k, columns - 1)];
    *value = static_cast<std::uint16_t>(sum);
  }
  return profile_;
}

}  // namespace tallyread
