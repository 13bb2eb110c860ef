// Feeds arbitrary bytes to the JPEG loader twice: from memory through libjpeg's memory source,
// and streamed from a file through the loader's own source manager. Header parse, then a full
// decode into a bitmap; both ways must give the same pixels or the same error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "JpegImage.h"
#include "MemoryFile.h"
#include "SamePixels.h"

namespace {

// Far below the program's budget, so any allocation over the fuzzer's malloc limit is a fault.
constexpr std::uint64_t kFuzzMaxPixels = std::uint64_t{1} << 18;

struct Outcome {
  TBitmap bitmap;
  std::string error;
};

template <typename Load>
Outcome outcomeOf(Load load) {
  Outcome outcome;
  tallyglass::TJPEGImage jpeg;
  jpeg.SetMaxPixels(kFuzzMaxPixels);
  try {
    load(jpeg);
    jpeg.AssignTo(outcome.bitmap);
  } catch (const tallyglass::Exception& error) {
    // Refusing bad input with an error is the expected outcome.
    outcome.error = error.what();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tallytest::MemoryFile file;
  file.Fill(data, size);
  const Outcome fromMemory =
      outcomeOf([&](tallyglass::TJPEGImage& jpeg) { jpeg.LoadFromMemory(std::vector<std::uint8_t>(data, data + size)); });
  const Outcome streamed = outcomeOf([&](tallyglass::TJPEGImage& jpeg) { jpeg.LoadFromFile(file.Name()); });
  if (fromMemory.error != streamed.error || !tallytest::samePixels(fromMemory.bitmap, streamed.bitmap)) std::abort();
  return 0;
}
