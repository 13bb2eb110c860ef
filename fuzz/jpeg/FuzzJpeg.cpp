// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary bytes to the JPEG loader twice: from memory through libjpeg's memory source,
// and streamed from a file through the loader's own source manager. Header parse, then a full
// decode into a bitmap; both ways must give the same pixels or the same error.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "JpegImage.h"
#include "LoadOutcome.h"
#include "MemoryFile.h"

namespace {

// Far below the program's budget, so any allocation over the fuzzer's malloc limit is a fault.
constexpr std::uint64_t kFuzzMaxPixels = std::uint64_t{1} << 18;

// The picture that load(jpeg) and a decode give.
template <typename Load>
TBitmap decoded(Load load) {
  tallyimaging::TJPEGImage jpeg;
  jpeg.SetMaxPixels(kFuzzMaxPixels);
  load(jpeg);
  TBitmap bitmap;
  jpeg.AssignTo(bitmap);
  return bitmap;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tallytest::MemoryFile file;
  file.Fill(data, size);
  using tallyimaging::TJPEGImage;
  tallyfuzz::requireSameOutcome(tallyfuzz::outcomeOf([&] {
                                  return decoded([&](TJPEGImage& jpeg) {
                                    jpeg.LoadFromMemory(std::vector<std::uint8_t>(data, data + size));
                                  });
                                }),
                                tallyfuzz::outcomeOf([&] {
                                  return decoded([&](TJPEGImage& jpeg) { jpeg.LoadFromFile(file.Name()); });
                                }));
  return 0;
}
