// SPDX-License-Identifier: Apache-2.0
// What loading one input gave: a picture or the loader's error. The loaders' fuzz targets load each
// input from memory and from a file, and the two must agree.
#ifndef TALLY_FUZZ_LOAD_OUTCOME_H
#define TALLY_FUZZ_LOAD_OUTCOME_H

#include <cstdlib>
#include <string>

#include "GraphicsErrors.h"
#include "SamePixels.h"
#include "Tallyread.h"

namespace tallyfuzz {

struct LoadOutcome {
  TBitmap bitmap;
  std::string error;
};

// Runs load(), which returns a bitmap; a loader's error is an outcome too.
template <typename Load>
LoadOutcome outcomeOf(Load load) {
  LoadOutcome outcome;
  try {
    outcome.bitmap = load();
  } catch (const tallyimaging::Exception& error) {
    outcome.error = error.what();
  }
  return outcome;
}

// Ends the run as a crash unless both gave the same error or the same pixels.
inline void requireSameOutcome(const LoadOutcome& a, const LoadOutcome& b) {
  if (a.error != b.error || !tallytest::samePixels(a.bitmap, b.bitmap)) std::abort();
}

}  // namespace tallyfuzz

#endif  // TALLY_FUZZ_LOAD_OUTCOME_H
