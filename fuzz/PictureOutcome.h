// SPDX-License-Identifier: Apache-2.0
// What loading one page gave: a picture (grey or 32-bit), whether its data ended early, or the
// loader's error. The PNG and TIFF fuzz targets load each input from memory and from a file, and
// the two must agree.
#ifndef TALLY_FUZZ_PICTURE_OUTCOME_H
#define TALLY_FUZZ_PICTURE_OUTCOME_H

#include <cstdlib>
#include <string>

#include "GraphicsErrors.h"
#include "ImageLoading.h"
#include "Picture.h"
#include "SamePixels.h"

namespace tallyfuzz {

struct PictureOutcome {
  tallyimaging::Picture picture;
  bool endedEarly = false;
  std::string error;
};

// Runs load(events), which returns a picture; a loader's error is an outcome too. Every load must
// reserve its memory before it returns a picture.
template <typename Load>
PictureOutcome pictureOutcomeOf(Load load) {
  PictureOutcome outcome;
  tallyimaging::LoadEvents events;
  bool reserved = false;
  events.reserveMemory = [&](std::uint64_t) { reserved = true; };
  try {
    outcome.picture = load(&events);
    if (!reserved) std::abort();
  } catch (const tallyimaging::Exception& error) {
    outcome.error = error.what();
  }
  outcome.endedEarly = events.endedEarly;
  return outcome;
}

// Ends the run as a crash unless both gave the same error or the same pixels.
inline void requireSamePicture(const PictureOutcome& a, const PictureOutcome& b) {
  if (a.error != b.error || a.endedEarly != b.endedEarly || !tallytest::samePixels(a.picture.Bitmap(), b.picture.Bitmap())) {
    std::abort();
  }
}

}  // namespace tallyfuzz

#endif  // TALLY_FUZZ_PICTURE_OUTCOME_H
