// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary bytes to the TIFF reader twice: held in memory, as standard input is, and from
// a file. Both must count the same pages and give, page by page, the same picture or the same
// error. The picture budget is far below the program's, so the fuzzer's malloc limit catches any
// allocation that the budgets do not bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "MemoryFile.h"
#include "PictureOutcome.h"
#include "TiffReader.h"

namespace {

constexpr tallyimaging::TiffLimits kFuzzLimits{.maxPixels = std::uint64_t{1} << 18};
// Pages read of each input: enough to reach the pages after one that fails.
constexpr int kPagesRead = 4;

struct Opened {
  std::unique_ptr<tallyimaging::PageSource> pages;
  std::string error;
};

Opened openPages(tallyimaging::InputFile file) {
  Opened opened;
  try {
    opened.pages = tallyimaging::openTiffPages(std::move(file), kFuzzLimits);
  } catch (const tallyimaging::Exception& error) {
    opened.error = error.what();
  }
  return opened;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tallytest::MemoryFile file;
  file.Fill(data, size);
  Opened fromMemory = openPages(tallyimaging::InputFile(file.Name(), std::vector<std::uint8_t>(data, data + size)));
  Opened fromFile = openPages(tallyimaging::InputFile(file.Name()));
  if (fromMemory.error != fromFile.error || !fromMemory.pages != !fromFile.pages) std::abort();
  if (!fromMemory.pages) return 0;
  if (fromMemory.pages->PageCount() != fromFile.pages->PageCount() || fromMemory.pages->PageCount() < 1) std::abort();
  for (int page = 0; page < std::min(kPagesRead, fromMemory.pages->PageCount()); ++page) {
    tallyfuzz::requireSamePicture(
        tallyfuzz::pictureOutcomeOf([&](tallyimaging::LoadEvents* events) { return fromMemory.pages->ReadPage(page, events); }),
        tallyfuzz::pictureOutcomeOf([&](tallyimaging::LoadEvents* events) { return fromFile.pages->ReadPage(page, events); }));
  }
  return 0;
}
