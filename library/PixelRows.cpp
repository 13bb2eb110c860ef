// SPDX-License-Identifier: Apache-2.0
#include "PixelRows.h"

#include <cstring>
#include <limits>

namespace tallyread {

namespace {

// Whether the last byte of the last row lies inside the address space.
bool rowsFitAddressSpace(const TallyreadBitmap& layout, std::int64_t rowBytes) {
  if (layout.height <= 1) return true;
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
  const auto reach = static_cast<std::uint64_t>(layout.stride) * static_cast<std::uint64_t>(layout.height - 1);
  if (static_cast<std::uint64_t>(layout.stride) > kLargest / static_cast<std::uint64_t>(layout.height - 1)) return false;
  if (reach > kLargest - static_cast<std::uint64_t>(rowBytes)) return false;
  const auto start = reinterpret_cast<std::uintptr_t>(layout.pixels);
  return start <= std::numeric_limits<std::uintptr_t>::max() - (reach + static_cast<std::uint64_t>(rowBytes));
}

}  // namespace

std::optional<PixelRows> readableRows(const TBitmap* bitmap) noexcept {
  if (bitmap == nullptr) return std::nullopt;
  // A caller built against another layout may hand over fewer bytes than this one reads, so the
  // size is read on its own first.
  std::uint32_t size = 0;
  std::memcpy(&size, static_cast<const void*>(bitmap), sizeof size);
  if (size != sizeof(TallyreadBitmap)) return std::nullopt;
  TallyreadBitmap layout;
  std::memcpy(&layout, static_cast<const void*>(bitmap), sizeof layout);

  const int pixelBytes = bytesPerPixel(layout.format);
  if (pixelBytes == 0 || layout.width < 0 || layout.height < 0) return std::nullopt;
  if (layout.width == 0 || layout.height == 0) return PixelRows{};
  const std::int64_t rowBytes = std::int64_t{layout.width} * pixelBytes;
  if (layout.pixels == nullptr || layout.stride < rowBytes || !rowsFitAddressSpace(layout, rowBytes)) {
    return std::nullopt;
  }
  return PixelRows{static_cast<const std::uint8_t*>(layout.pixels), static_cast<std::ptrdiff_t>(layout.stride),
                   layout.width, layout.height, static_cast<TPixelFormat>(layout.format)};
}

}  // namespace tallyread
