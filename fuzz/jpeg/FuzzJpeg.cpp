// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary bytes to the JPEG loader twice: from memory, and streamed from a file through
// the same source manager. Header parse, the plan that weighs the load against what the input's
// size allows, then a full decode into a bitmap; both ways must give the same pixels or the same
// error. Then the finding path's grey decode of the file, with the load's hooks attached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ImageLoading.h"
#include "JpegImage.h"
#include "LoadOutcome.h"
#include "MemoryFile.h"

namespace {

// The program's bounds scaled down, so that small inputs reach every limit: pictures of millions
// of pixels may be declared, a few megabytes of memory and some milliseconds of work come free,
// and the rest is bought by the input's size as the program's is. Any allocation over the
// fuzzer's malloc limit is then a fault, not a big picture.
tallyimaging::LoadLimits fuzzLimits() {
  tallyimaging::LoadLimits limits;
  limits.maxPixels = std::uint64_t{1} << 22;
  limits.freeMemoryBytes = std::uint64_t{8} << 20;
  limits.freeWork = 10'000'000;
  return limits;
}

// The picture that load(jpeg) and a decode give.
template <typename Load>
TBitmap decoded(Load load) {
  tallyimaging::TJPEGImage jpeg;
  jpeg.SetLimits(fuzzLimits());
  load(jpeg);
  TBitmap bitmap;
  jpeg.AssignTo(bitmap);
  return bitmap;
}

// The grey picture, with hooks that count: a load reserves once at most, before any progress.
void decodeGreyWithHooks(const std::string& fileName) {
  tallyimaging::LoadEvents events;
  int reserved = 0;
  int progressed = 0;
  events.reserveMemory = [&](std::uint64_t) {
    if (progressed > 0) std::abort();
    ++reserved;
  };
  events.progress = [&] { ++progressed; };
  try {
    tallyimaging::TJPEGImage jpeg;
    jpeg.SetLimits(fuzzLimits());
    jpeg.LoadFromFile(fileName);
    const tallyimaging::Picture picture = jpeg.DecodeForFinding(&events);
    if (picture.Width() != jpeg.Width() || picture.Height() != jpeg.Height()) std::abort();
  } catch (const tallyimaging::Exception&) {
    // refused, as the colour decode may have been
  }
  if (reserved > 1) std::abort();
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
  decodeGreyWithHooks(file.Name());
  return 0;
}
