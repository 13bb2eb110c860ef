// Feeds arbitrary bytes to the JPEG loader: header parse, then a full decode into a bitmap.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "JpegImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Far below the program's budget, so any allocation over the fuzzer's malloc limit is a fault.
  constexpr std::uint64_t kFuzzMaxPixels = std::uint64_t{1} << 18;
  tallyglass::TJPEGImage jpeg;
  jpeg.SetMaxPixels(kFuzzMaxPixels);
  try {
    jpeg.LoadFromMemory(std::vector<std::uint8_t>(data, data + size));
    TBitmap bitmap;
    jpeg.AssignTo(bitmap);
  } catch (const tallyglass::Exception&) {
    // Refusing bad input with an error is the expected outcome.
  }
  return 0;
}
