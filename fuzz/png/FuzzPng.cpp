// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary bytes to the PNG reader twice: held in memory, as standard input is, and from a
// file. Both must give the same picture or the same error. The picture budget is far below the
// program's, so the fuzzer's malloc limit catches any allocation that the budgets do not bound.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MemoryFile.h"
#include "PictureOutcome.h"
#include "PngReader.h"

namespace {

constexpr std::uint64_t kFuzzMaxPixels = std::uint64_t{1} << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tallytest::MemoryFile file;
  file.Fill(data, size);
  const tallyimaging::InputFile inMemory(file.Name(), std::vector<std::uint8_t>(data, data + size));
  tallyfuzz::requireSamePicture(
      tallyfuzz::pictureOutcomeOf([&](tallyimaging::LoadEvents* events) { return tallyimaging::readPng(inMemory, events, kFuzzMaxPixels); }),
      tallyfuzz::pictureOutcomeOf([&](tallyimaging::LoadEvents* events) {
        return tallyimaging::readPng(tallyimaging::InputFile(file.Name()), events, kFuzzMaxPixels);
      }));
  return 0;
}
