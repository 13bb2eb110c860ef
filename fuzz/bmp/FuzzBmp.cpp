// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary bytes to the BMP reader twice: decoded from memory, and streamed from a file,
// where rows are read into the bitmap and widened in place. Both must give the same pixels or the
// same error. The bounds are far below the program's, so the fuzzer's malloc limit catches any
// allocation that they do not bound; the hooks count, and a load reserves once at most.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "BmpReader.h"
#include "LoadOutcome.h"
#include "MemoryFile.h"

namespace {

// Pictures up to 2^20 pixels may be declared; a megabyte of memory comes free, the rest is bought
// by the input's size as the program's is.
tallyimaging::LoadLimits fuzzLimits() {
  tallyimaging::LoadLimits limits;
  limits.maxPixels = std::uint64_t{1} << 20;
  limits.freeMemoryBytes = std::uint64_t{1} << 20;
  return limits;
}

// readBmp with hooks attached that check how they are called.
template <typename Input>
TBitmap readWithHooks(const Input& input) {
  tallyimaging::LoadEvents events;
  int reserved = 0;
  events.reserveMemory = [&](std::uint64_t) { ++reserved; };
  events.progress = [&] {
    if (reserved != 1) std::abort();
  };
  TBitmap bitmap = tallyimaging::readBmp(input, fuzzLimits(), &events);
  if (reserved != 1) std::abort();
  return bitmap;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tallytest::MemoryFile file;
  file.Fill(data, size);
  tallyfuzz::requireSameOutcome(
      tallyfuzz::outcomeOf([&] { return readWithHooks(std::span<const std::uint8_t>(data, size)); }),
      tallyfuzz::outcomeOf([&] { return readWithHooks(tallyimaging::InputFile(file.Name())); }));
  return 0;
}
