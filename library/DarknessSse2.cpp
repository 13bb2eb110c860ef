// SPDX-License-Identifier: Apache-2.0
// Kernels for SSE2, which every x86-64 processor has: 16 pixels per step.
#include "Darkness.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace tallyread {

namespace {

__m128i load16(const std::uint8_t* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }

// 16 bits, one per channel sum (four sums to each 32-bit lane of a, b, c, d, in pixel order):
// set where the sum is below the limit. The sums are at most 765, so they pack into 16 bits.
std::uint64_t darkBits16(__m128i a, __m128i b, __m128i c, __m128i d, __m128i sumBelow) {
  const __m128i darkAb = _mm_cmpgt_epi16(sumBelow, _mm_packs_epi32(a, b));
  const __m128i darkCd = _mm_cmpgt_epi16(sumBelow, _mm_packs_epi32(c, d));
  return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(darkAb, darkCd)));
}

// Four 32-bit pixels to four channel sums: the words (red, blue) plus (green, 0), then the two
// words of each pixel added by one multiply-add.
__m128i sums32(__m128i pixels) {
  const __m128i redBlue = _mm_and_si128(pixels, _mm_set1_epi32(0x00FF00FF));
  const __m128i green = _mm_and_si128(_mm_srli_epi32(pixels, 8), _mm_set1_epi32(0xFF));
  return _mm_madd_epi16(_mm_add_epi16(redBlue, green), _mm_set1_epi16(1));
}

struct Kernel32 {
  static constexpr int kBlockBytes = 4 * kBlockPixels;

  static std::uint64_t sixteen(const std::uint8_t* pixels, __m128i sumBelow) {
    return darkBits16(sums32(load16(pixels)), sums32(load16(pixels + 16)), sums32(load16(pixels + 32)),
                      sums32(load16(pixels + 48)), sumBelow);
  }

  static std::uint64_t mask(const std::uint8_t* pixels, const DarkLimits& limits) {
    const __m128i sumBelow = _mm_set1_epi16(limits.sumBelow);
    return sixteen(pixels, sumBelow) | (sixteen(pixels + 64, sumBelow) << 16) |
           (sixteen(pixels + 128, sumBelow) << 32) | (sixteen(pixels + 192, sumBelow) << 48);
  }
};

// Sixteen 24-bit pixels, 48 bytes, to their sums. The twelve 32-bit words e0..e11 are regrouped so
// that lane g of w0, w1, w2 holds e[3g], e[3g+1], e[3g+2]: the bytes of pixels 4g to 4g+3. Each
// word is then split into its even bytes (the low bytes of its 16-bit halves) and odd bytes, and
// each pixel's three bytes are added by multiply-adds that pick one or both halves.
struct Kernel24 {
  static constexpr int kBlockBytes = 3 * kBlockPixels;

  static std::uint64_t sixteen(const std::uint8_t* pixels, __m128i sumBelow) {
    const __m128 a = _mm_castsi128_ps(load16(pixels));       // e0 e1 e2 e3
    const __m128 b = _mm_castsi128_ps(load16(pixels + 16));  // e4 e5 e6 e7
    const __m128 c = _mm_castsi128_ps(load16(pixels + 32));  // e8 e9 e10 e11
    const __m128 e6e7e9e10 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 1, 3, 2));
    const __m128 e1e2e4e4 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 2, 1));
    const __m128 e2e2e5e5 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2));
    const __m128i w0 = _mm_castps_si128(_mm_shuffle_ps(a, e6e7e9e10, _MM_SHUFFLE(2, 0, 3, 0)));
    const __m128i w1 = _mm_castps_si128(_mm_shuffle_ps(e1e2e4e4, e6e7e9e10, _MM_SHUFFLE(3, 1, 2, 0)));
    const __m128i w2 = _mm_castps_si128(_mm_shuffle_ps(e2e2e5e5, c, _MM_SHUFFLE(3, 0, 2, 0)));

    const __m128i evenBytes = _mm_set1_epi32(0x00FF00FF);
    const __m128i both = _mm_set1_epi16(1);
    const __m128i lowHalf = _mm_set1_epi32(0x00000001);
    const __m128i highHalf = _mm_set1_epi32(0x00010000);
    const __m128i even0 = _mm_and_si128(w0, evenBytes), odd0 = _mm_srli_epi16(w0, 8);
    const __m128i even1 = _mm_and_si128(w1, evenBytes), odd1 = _mm_srli_epi16(w1, 8);
    const __m128i even2 = _mm_and_si128(w2, evenBytes), odd2 = _mm_srli_epi16(w2, 8);
    const __m128i pairs1 = _mm_add_epi16(even1, odd1);  // bytes 0+1 and 2+3 of w1
    // Pixel 4g+j of every lane g: bytes 0-2 of w0; byte 3 of w0 and 0-1 of w1; bytes 2-3 of w1 and
    // 0 of w2; bytes 1-3 of w2.
    const __m128i p0 = _mm_add_epi32(_mm_madd_epi16(even0, both), _mm_madd_epi16(odd0, lowHalf));
    const __m128i p1 = _mm_add_epi32(_mm_madd_epi16(odd0, highHalf), _mm_madd_epi16(pairs1, lowHalf));
    const __m128i p2 = _mm_add_epi32(_mm_madd_epi16(pairs1, highHalf), _mm_madd_epi16(even2, lowHalf));
    const __m128i p3 = _mm_add_epi32(_mm_madd_epi16(even2, highHalf), _mm_madd_epi16(odd2, both));

    // Into pixel order: the 16-bit sums of p0 and p2, and of p1 and p3, interleaved twice.
    const __m128i p0p2 = _mm_packs_epi32(p0, p2);  // pixels 0 4 8 12 2 6 10 14
    const __m128i p1p3 = _mm_packs_epi32(p1, p3);  // pixels 1 5 9 13 3 7 11 15
    const __m128i low = _mm_unpacklo_epi16(p0p2, p1p3);   // 0 1 4 5 8 9 12 13
    const __m128i high = _mm_unpackhi_epi16(p0p2, p1p3);  // 2 3 6 7 10 11 14 15
    const __m128i first8 = _mm_unpacklo_epi32(low, high);
    const __m128i last8 = _mm_unpackhi_epi32(low, high);
    const __m128i dark = _mm_packs_epi16(_mm_cmpgt_epi16(sumBelow, first8), _mm_cmpgt_epi16(sumBelow, last8));
    return static_cast<std::uint16_t>(_mm_movemask_epi8(dark));
  }

  static std::uint64_t mask(const std::uint8_t* pixels, const DarkLimits& limits) {
    const __m128i sumBelow = _mm_set1_epi16(limits.sumBelow);
    return sixteen(pixels, sumBelow) | (sixteen(pixels + 48, sumBelow) << 16) |
           (sixteen(pixels + 96, sumBelow) << 32) | (sixteen(pixels + 144, sumBelow) << 48);
  }
};

// A grey pixel g is dark when g <= limit, that is when min(g, limit) == g.
struct Kernel8 {
  static constexpr int kBlockBytes = kBlockPixels;

  static std::uint64_t sixteen(const std::uint8_t* pixels, __m128i atMost) {
    const __m128i grey = load16(pixels);
    return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(grey, atMost), grey)));
  }

  static std::uint64_t mask(const std::uint8_t* pixels, const DarkLimits& limits) {
    const __m128i atMost = _mm_set1_epi8(static_cast<char>(limits.greyAtMost));
    const std::uint64_t mask = sixteen(pixels, atMost) | (sixteen(pixels + 16, atMost) << 16) |
                               (sixteen(pixels + 32, atMost) << 32) | (sixteen(pixels + 48, atMost) << 48);
    return mask & limits.greyAnyDark;
  }
};

constexpr DarknessKernels kSse2{
    "sse2",
    maskBlocksWith<Kernel32>,
    maskBlocksWith<Kernel24>,
    maskBlocksWith<Kernel8>,
};

}  // namespace

const DarknessKernels* sse2DarknessKernels() noexcept { return &kSse2; }

}  // namespace tallyread

#else

namespace tallyread {
const DarknessKernels* sse2DarknessKernels() noexcept { return nullptr; }
}  // namespace tallyread

#endif
