// SPDX-License-Identifier: Apache-2.0
// Run-length encoded BMP pixel data (RLE8 and RLE4).
#ifndef TALLY_IMAGING_BMP_RLE_H
#define TALLY_IMAGING_BMP_RLE_H

#include <cstdint>
#include <span>

#include "BmpLayout.h"
#include "LoadProgress.h"
#include "Tallyread.h"

namespace tallyimaging {

// Where the decoder pulls the stream from, a piece at a time, so that a file is read only as far
// as the picture needs.
class RleInput {
 public:
  virtual ~RleInput() = default;
  // The next bytes of the stream; empty where it ends. May throw (a read error).
  virtual std::span<const std::uint8_t> NextChunk() = 0;
};

// Decodes the bottom-up RLE stream into bitmap, which must already have the layout's size; every
// pixel is written once, and those that the stream skips (deltas, early ends of line or of the
// stream) are black. Runs and deltas that reach past a row or the image are clipped. Whatever the
// stream holds, no more of it is read than the densest encoding of the picture could take, so the
// work stays in proportion to the picture. ticker, if any, ticks as rows go by. Returns whether the
// stream's data ran out before its end-of-bitmap record while pixels were still to come. Throws
// only what input and the ticker throw.
bool decodeRle(RleInput& input, const BmpLayout& layout, TBitmap& bitmap, ProgressTicker* ticker = nullptr);

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_BMP_RLE_H
