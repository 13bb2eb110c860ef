// SPDX-License-Identifier: Apache-2.0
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
#include "LoadOutcome.h"
#include "MemoryFile.h"

namespace {

constexpr std::uint64_t kFuzzMaxPixels = std::uint64_t{1} << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tallytest::MemoryFile file;
  file.Fill(data, size);
  tallyfuzz::requireSameOutcome(
      tallyfuzz::outcomeOf([&] { return tallyimaging::readBmp(std::span<const std::uint8_t>(data, size), kFuzzMaxPixels); }),
      tallyfuzz::outcomeOf([&] { return tallyimaging::readBmp(tallyimaging::InputFile(file.Name()), kFuzzMaxPixels); }));
  return 0;
}
