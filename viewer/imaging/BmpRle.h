// Run-length encoded BMP pixel data (RLE8 and RLE4).
#ifndef TALLYGLASS_BMP_RLE_H
#define TALLYGLASS_BMP_RLE_H

#include <cstdint>
#include <span>

#include "BmpLayout.h"
#include "Tallyread.h"

namespace tallyglass {

// Decodes the bottom-up RLE stream data into bitmap, which must already have the layout's size and
// be filled with the colour that skipped pixels get. Runs and deltas that reach past a row or the
// image are clipped; a stream cut short leaves the rest of the bitmap as it was. Never throws.
void decodeRle(std::span<const std::uint8_t> data, const BmpLayout& layout, TBitmap& bitmap) noexcept;

}  // namespace tallyglass

#endif  // TALLYGLASS_BMP_RLE_H
