// SPDX-License-Identifier: Apache-2.0
// Kernels for AVX2, 32 pixels per step. Every function here is compiled for AVX2 through its own
// attribute, so the rest of the library stays baseline x86-64; these run only after the processor
// has been asked (see Darkness.cpp).
#include "Darkness.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#define TALLY_AVX2 __attribute__((target("avx2,popcnt")))

namespace tallyread {

namespace {

TALLY_AVX2 inline __m256i load32(const std::uint8_t* bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

// 32 bits, one per channel sum (eight sums to each of a, b, c, d, in pixel order): set where the
// sum is below the limit. Packing works within each 128-bit half, so the packed flags come out in
// the order 0-3 8-11 16-19 24-27 4-7 12-15 20-23 28-31 (groups of four) and are put back in order.
TALLY_AVX2 inline std::uint64_t darkBits32(__m256i a, __m256i b, __m256i c, __m256i d, __m256i sumBelow) {
  const __m256i darkAb = _mm256_cmpgt_epi16(sumBelow, _mm256_packs_epi32(a, b));
  const __m256i darkCd = _mm256_cmpgt_epi16(sumBelow, _mm256_packs_epi32(c, d));
  const __m256i packed = _mm256_packs_epi16(darkAb, darkCd);
  const __m256i ordered = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(ordered));
}

// Eight pixels with their three channels in bytes 0-2 of each 32-bit lane to eight channel sums:
// (byte 0 + byte 1, byte 2) by one multiply-add of bytes, then the two halves by another.
TALLY_AVX2 inline __m256i channelSums(__m256i pixels) {
  const __m256i pairs = _mm256_maddubs_epi16(pixels, _mm256_set1_epi32(0x00010101));
  return _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
}

struct Kernel32 {
  static constexpr int kBlockBytes = 4 * kBlockPixels;

  TALLY_AVX2 static std::uint64_t half(const std::uint8_t* pixels, __m256i sumBelow) {
    return darkBits32(channelSums(load32(pixels)), channelSums(load32(pixels + 32)), channelSums(load32(pixels + 64)),
                      channelSums(load32(pixels + 96)), sumBelow);
  }

  TALLY_AVX2 static std::uint64_t mask(const std::uint8_t* pixels, const DarkLimits& limits) {
    const __m256i sumBelow = _mm256_set1_epi16(limits.sumBelow);
    return half(pixels, sumBelow) | (half(pixels + 128, sumBelow) << 32);
  }
};

// Eight 24-bit pixels (24 bytes) to their sums: a 32-byte load holding them is spread so that each
// 128-bit half starts with four whole pixels, then each pixel's three bytes go to a 32-bit lane.
// The first eight pixels of a block are loaded from the block's start (bytes 0-23 in 0-23); all
// later ones from 8 bytes before them (their bytes in 8-31), so that no load passes the block.
struct Kernel24 {
  static constexpr int kBlockBytes = 3 * kBlockPixels;

  TALLY_AVX2 static __m256i sums(__m256i loaded, __m256i spread) {
    const __m256i halves = _mm256_permutevar8x32_epi32(loaded, spread);
    const __m256i lanes = _mm256_shuffle_epi8(
        halves, _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    return channelSums(lanes);
  }

  TALLY_AVX2 static std::uint64_t mask(const std::uint8_t* pixels, const DarkLimits& limits) {
    const __m256i sumBelow = _mm256_set1_epi16(limits.sumBelow);
    const __m256i fromStart = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i fromBefore = _mm256_setr_epi32(2, 3, 4, 5, 5, 6, 7, 7);
    // Group g of eight pixels starts at byte 24 g.
    const std::uint64_t low = darkBits32(sums(load32(pixels), fromStart), sums(load32(pixels + 16), fromBefore),
                                         sums(load32(pixels + 40), fromBefore), sums(load32(pixels + 64), fromBefore),
                                         sumBelow);
    const std::uint64_t high =
        darkBits32(sums(load32(pixels + 88), fromBefore), sums(load32(pixels + 112), fromBefore),
                   sums(load32(pixels + 136), fromBefore), sums(load32(pixels + 160), fromBefore), sumBelow);
    return low | (high << 32);
  }
};

// A grey pixel g is dark when g <= limit, that is when min(g, limit) == g.
struct Kernel8 {
  static constexpr int kBlockBytes = kBlockPixels;

  TALLY_AVX2 static std::uint64_t half(const std::uint8_t* pixels, __m256i atMost) {
    const __m256i grey = load32(pixels);
    const __m256i dark = _mm256_cmpeq_epi8(_mm256_min_epu8(grey, atMost), grey);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(dark));
  }

  TALLY_AVX2 static std::uint64_t mask(const std::uint8_t* pixels, const DarkLimits& limits) {
    const __m256i atMost = _mm256_set1_epi8(static_cast<char>(limits.greyAtMost));
    return (half(pixels, atMost) | (half(pixels + 32, atMost) << 32)) & limits.greyAnyDark;
  }
};

// The same loop as maskBlocksWith, compiled for AVX2 so that the kernel is inlined into it and the
// run starts are counted by the processor's own instruction.
template <class Kernel>
TALLY_AVX2 int maskBlocks(const std::uint8_t* first, int blocks, const DarkLimits& limits, bool darkBefore,
                          std::uint64_t* masks, std::uint8_t* runStarts) {
  const DarkLimits local = limits;  // the stores below may alias it as far as the compiler knows
  int total = 0;
  for (int k = 0; k < blocks; ++k, first += Kernel::kBlockBytes) {
    const std::uint64_t dark = Kernel::mask(first, local);
    const int starts = __builtin_popcountll(darkRunStarts(dark, darkBefore));
    darkBefore = (dark >> 63) != 0;
    masks[k] = dark;
    runStarts[k] = static_cast<std::uint8_t>(starts);
    total += starts;
  }
  return total;
}

constexpr DarknessKernels kAvx2{
    "avx2",
    maskBlocks<Kernel32>,
    maskBlocks<Kernel24>,
    maskBlocks<Kernel8>,
};

}  // namespace

const DarknessKernels* avx2DarknessKernels() noexcept { return &kAvx2; }

}  // namespace tallyread

#else

namespace tallyread {
const DarknessKernels* avx2DarknessKernels() noexcept { return nullptr; }
}  // namespace tallyread

#endif
