// Feeds arbitrary bytes to the BMP reader twice: decoded from memory, and streamed from a file,
// where rows are read into the bitmap and widened in place. Both must give the same pixels or the
// same error. The picture budget is far below the program's, so the fuzzer's malloc limit catches
// any allocation that the budget does not bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "BmpReader.h"
#include "MemoryFile.h"
#include "SamePixels.h"

namespace {

constexpr std::uint64_t kFuzzMaxPixels = std::uint64_t{1} << 18;

struct Outcome {
  TBitmap bitmap;
  std::string error;
};

template <typename Read>
Outcome outcomeOf(Read read) {
  Outcome outcome;
  try {
    outcome.bitmap = read();
  } catch (const tallyglass::Exception& error) {
    outcome.error = error.what();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tallytest::MemoryFile file;
  file.Fill(data, size);
  const Outcome fromMemory =
      outcomeOf([&] { return tallyglass::readBmp(std::span<const std::uint8_t>(data, size), kFuzzMaxPixels); });
  const Outcome streamed = outcomeOf([&] { return tallyglass::readBmp(tallyglass::InputFile(file.Name()), kFuzzMaxPixels); });
  if (fromMemory.error != streamed.error || !tallytest::samePixels(fromMemory.bitmap, streamed.bitmap)) std::abort();
  return 0;
}
