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
  // Interleaving with zero widens each byte to 16 bits, in pixel order; up to 15 pixels are left
  // for the scalar loop below.
  for (; x + 16 <= count; x += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    __m128i low = _mm_unpacklo_epi8(bytes, zero);
    __m128i high = _mm_unpackhi_epi8(bytes, zero);
    __m128i* out = reinterpret_cast<__m128i*>(profile + x);
    // The first row overwrites, so sums left in the reused buffer from an earlier line never
    // count.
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
  // Each half holds at most 510, so nothing carries between them: bytes 1, 2, 3, 4 give halves 3
  // and 7, then 10, in either byte order.
  const std::uint32_t pairs = (word & 0x00FF00FFu) + ((word >> 8) & 0x00FF00FFu);
  return static_cast<std::uint16_t>((pairs + (pairs >> 16)) & 0xFFFFu);
}

}  // namespace

// A converted row lasts only until the next call, which overwrites it.
const std::uint8_t* LineProfiles::greyRow(int y, int left, int count) {
  if (grey_.IsDirect()) return grey_.Row(y) + left;
  converted_.resize(static_cast<std::size_t>(count));
  grey_.RowPart(y, left, count, converted_.data());
  return converted_.data();
}

// The returned span views profile_, so the next call replaces its values.
std::span<const std::uint16_t> LineProfiles::alongRows(int top, int left, int right) {
  const int count = right - left;
  profile_.resize(static_cast<std::size_t>(count));
  for (int k = 0; k < kLineDepth; ++k) {
    // With top at Height - 2, the last row is added three times, so every value still sums
    // kLineDepth greys.
    const int y = std::min(top + k, grey_.Height() - 1);
    addRow(profile_.data(), greyRow(y, left, count), count, k == 0);
  }
  return profile_;
}

void LineProfiles::downColumns(const CandidateArea& area, std::span<const int> lines) {
  columnLength_ = static_cast<std::size_t>(area.bottom - area.top);
  columns_.resize(lines.size() * columnLength_);
  const int width = area.right - area.left;
  for (int y = area.top; y < area.bottom; ++y) {
    const std::uint8_t* row = greyRow(y, area.left, width);
    // Lines are stored one after another, each columnLength_ values long, so a row fills one value
    // in each.
    std::uint16_t* value = columns_.data() + (y - area.top);
    for (const int line : lines) {
      const int left = line * kLineDepth;
      if (left + kLineDepth <= width) {
        *value = sumOfFour(row + left);
      } else {
        int sum = 0;
        for (int k = 0; k < kLineDepth; ++k) sum += row[std::min(left + k, width - 1)];
        *value = static_cast<std::uint16_t>(sum);
      }
      value += columnLength_;
    }
  }
}

}  // namespace tallyread
