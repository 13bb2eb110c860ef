// SPDX-License-Identifier: Apache-2.0
// The portable kernels, the threshold as kernels use it, and the choice of the fastest kernel set.
#include "Darkness.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace tallyread {

namespace {

constexpr int kMaxBrightness = 3 * 255;

// Sum of the three channels of one pixel of `PixelBytes` bytes. A 32-bit pixel is a value in the
// machine's byte order with its channels in the low three bytes, whichever order they are in.
template <int PixelBytes>
int channelSum(const std::uint8_t* pixel) {
  if constexpr (PixelBytes == 4) {
    std::uint32_t value;
    std::memcpy(&value, pixel, sizeof value);
    return brightnessOf(value);
  } else if constexpr (PixelBytes == 3) {
    return pixel[0] + pixel[1] + pixel[2];
  } else {
    return 3 * pixel[0];
  }
}

// One block pixel by pixel into one-byte flags, which a loop of fixed length lets the compiler
// vectorise where it can; then each eight flags become eight bits by one multiplication (byte i
// lands at bit 56 + i, without carries).
template <int PixelBytes>
struct PortableKernel {
  static constexpr int kBlockBytes = PixelBytes * kBlockPixels;

  static std::uint64_t mask(const std::uint8_t* pixels, const DarkLimits& limits) {
    std::array<std::uint8_t, kBlockPixels> flags;
    for (std::size_t i = 0; i < flags.size(); ++i) {
      flags[i] = channelSum<PixelBytes>(pixels + i * PixelBytes) < limits.sumBelow;
    }
    std::uint64_t mask = 0;
    for (std::size_t eighth = 0; eighth < 8; ++eighth) {
      std::uint64_t bytes;
      std::memcpy(&bytes, flags.data() + 8 * eighth, sizeof bytes);
      if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
      mask |= ((bytes * 0x0102040810204080u) >> 56) << (8 * eighth);
    }
    return mask;
  }
};

constexpr DarknessKernels kPortable{
    "portable",
    maskBlocksWith<PortableKernel<4>>,
    maskBlocksWith<PortableKernel<3>>,
    maskBlocksWith<PortableKernel<1>>,
};

struct RunnableSets {
  std::array<const DarknessKernels*, 3> sets{};
  std::size_t count = 0;
};

RunnableSets findRunnableSets() {
  RunnableSets runnable;
  runnable.sets[runnable.count++] = &kPortable;
  if (const DarknessKernels* sse2 = sse2DarknessKernels()) runnable.sets[runnable.count++] = sse2;
  if (const DarknessKernels* avx2 = avx2DarknessKernels(); avx2 != nullptr && processorRunsAvx2()) {
    runnable.sets[runnable.count++] = avx2;
  }
  return runnable;
}

}  // namespace

bool processorRunsAvx2() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  static const bool runs = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  }();
  return runs;
#else
  return false;
#endif
}

DarkLimits darkLimits(int threshold) noexcept {
  const int clamped = std::clamp(threshold, -1, kMaxBrightness);
  return {static_cast<std::int16_t>(clamped + 1), static_cast<std::uint8_t>(std::max(clamped, 0) / 3),
          clamped < 0 ? std::uint64_t{0} : ~std::uint64_t{0}};
}

const DarknessKernels& portableDarknessKernels() noexcept { return kPortable; }

std::span<const DarknessKernels* const> runnableDarknessKernels() noexcept {
  static const RunnableSets runnable = findRunnableSets();
  return {runnable.sets.data(), runnable.count};
}

const DarknessKernels& fastestDarknessKernels() noexcept {
  static const DarknessKernels& fastest = *runnableDarknessKernels().back();
  return fastest;
}

}  // namespace tallyread
