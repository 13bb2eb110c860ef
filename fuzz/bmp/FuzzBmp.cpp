// Feeds arbitrary bytes to the BMP reader. The picture budget is far below the program's, so the
// fuzzer's malloc limit catches any allocation that the budget does not bound.
#include <cstddef>
#include <cstdint>
#include <span>

#include "BmpReader.h"

namespace {
constexpr std::uint64_t kFuzzMaxPixels = std::uint64_t{1} << 18;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const TBitmap bitmap = tallyglass::readBmp(std::span<const std::uint8_t>(data, size), kFuzzMaxPixels);
    // Touch the corners so that a wrongly sized bitmap shows up under the sanitizers.
    volatile TColor corner = bitmap.Canvas().Pixels(bitmap.Width() - 1, bitmap.Height() - 1);
    (void)corner;
  } catch (const tallyglass::Exception&) {
  }
  return 0;
}
