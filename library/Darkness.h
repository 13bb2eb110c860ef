// SPDX-License-Identifier: Apache-2.0
// Which pixels of a row are dark, 64 at a time as the bits of a mask, for every pixel format, by
// the widest vector unit the processor has. Private to the library (and its tests).
#ifndef TALLYREAD_DARKNESS_H
#define TALLYREAD_DARKNESS_H

#include <bit>
#include <cstdint>
#include <span>

#include "Tallyread.h"

namespace tallyread {

// Pixels per mask.
inline constexpr int kBlockPixels = 64;

// A light threshold as the kernels compare with it. A pixel is dark when the sum of its three
// channels is at most the threshold; every threshold below 0 or above 765 acts as -1 or 765.
struct DarkLimits {
  std::int16_t sumBelow;     // dark when red + green + blue < sumBelow (0 to 766)
  std::uint8_t greyAtMost;   // a grey pixel g is dark when g <= greyAtMost ...
  std::uint64_t greyAnyDark;  // ... unless this is 0 (no pixel is dark); all ones otherwise
};
DarkLimits darkLimits(int threshold) noexcept;

// Darkness of `blocks` whole blocks of 64 pixels stored from `first` on: bit i of masks[k] is set
// when pixel 64 k + i is dark. Reads exactly the blocks' bytes, none before or after. runStarts[k]
// is the number of dark runs that begin in block k (a run goes on across a block's edge), where
// `darkBefore` tells whether the pixel before `first` is dark. Returns the sum of runStarts.
using MaskBlocks = int (*)(const std::uint8_t* first, int blocks, const DarkLimits& limits, bool darkBefore,
                           std::uint64_t* masks, std::uint8_t* runStarts);

// One kernel per kind of pixel: the sum of the three channels is the same whichever order they
// are stored in, and the fourth byte of a 32-bit pixel is never looked at.
struct DarknessKernels {
  const char* name;
  MaskBlocks pixels32;  // pfRGBX32, pfBGRX32
  MaskBlocks pixels24;  // pfRGB24, pfBGR24
  MaskBlocks grey8;     // pfGrey8

  MaskBlocks forFormat(TPixelFormat format) const noexcept {
    switch (format) {
      case pfRGBX32:
      case pfBGRX32: return pixels32;
      case pfRGB24:
      case pfBGR24: return pixels24;
      default: return grey8;
    }
  }
};

// Whether this processor runs the AVX2 kernels (of the darkness and of the finder).
bool processorRunsAvx2() noexcept;

// The kernel sets this processor runs, the portable one first and the fastest last.
std::span<const DarknessKernels* const> runnableDarknessKernels() noexcept;
// The one the decoder uses: chosen on first use, fixed from then on.
const DarknessKernels& fastestDarknessKernels() noexcept;

// The sets built into this library for this processor family; nullptr where there is none.
const DarknessKernels& portableDarknessKernels() noexcept;
const DarknessKernels* sse2DarknessKernels() noexcept;
const DarknessKernels* avx2DarknessKernels() noexcept;

// Dark pixels of a mask that begin a dark run, the pixel before the mask being dark or not.
constexpr std::uint64_t darkRunStarts(std::uint64_t dark, bool darkBefore) noexcept {
  return dark & ~((dark << 1) | static_cast<std::uint64_t>(darkBefore));
}

// Set bits of a mask. Baseline x86-64 has no instruction for it, and the library routine the
// compiler would call instead costs more than these few operations.
constexpr int countBits(std::uint64_t bits) noexcept {
#if defined(__POPCNT__) || !(defined(__x86_64__) || defined(__i386__))
  return std::popcount(bits);
#else
  bits -= (bits >> 1) & 0x5555555555555555u;
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((bits * 0x0101010101010101u) >> 56);
#endif
}

// The loop every kernel set without a wider instruction set of its own shares: `Kernel::mask`
// gives the darkness of one whole block.
template <class Kernel>
int maskBlocksWith(const std::uint8_t* first, int blocks, const DarkLimits& limits, bool darkBefore,
                   std::uint64_t* masks, std::uint8_t* runStarts) {
  const DarkLimits local = limits;  // the stores below may alias it as far as the compiler knows
  int total = 0;
  for (int k = 0; k < blocks; ++k, first += Kernel::kBlockBytes) {
    const std::uint64_t dark = Kernel::mask(first, local);
    const int starts = countBits(darkRunStarts(dark, darkBefore));
    darkBefore = (dark >> 63) != 0;
    masks[k] = dark;
    runStarts[k] = static_cast<std::uint8_t>(starts);
    total += starts;
  }
  return total;
}

}  // namespace tallyread

#endif  // TALLYREAD_DARKNESS_H
