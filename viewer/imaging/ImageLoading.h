// Turns the file picked in the open dialog into a picture, by the dialog's filter.
#ifndef TALLYGLASS_IMAGE_LOADING_H
#define TALLYGLASS_IMAGE_LOADING_H

#include <string>

#include "Tallyread.h"

namespace tallyglass {

// 1-based entries of the open dialog's filter.
inline constexpr int kFilterBmp = 1;
inline constexpr int kFilterJpeg = 2;

// Reads fileName as a BMP (filter 1) or a JPEG (filter 2), whatever its name or content says, into
// a new bitmap. Throws the loaders' errors; the caller's current picture is untouched on failure.
TBitmap Load(const std::string& fileName, int filterIndex);

}  // namespace tallyglass

#endif  // TALLYGLASS_IMAGE_LOADING_H
