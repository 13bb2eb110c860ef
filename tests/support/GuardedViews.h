// SPDX-License-Identifier: Apache-2.0
// A picture laid out every way a caller may hold it: in each pixel format, with rows tight and
// padded, in memory that ends at (or starts right after) a page nothing may read. Shared by the
// tests that a reading depends on the pixels alone.
#ifndef TALLY_TESTS_GUARDED_VIEWS_H
#define TALLY_TESTS_GUARDED_VIEWS_H

#include <cstddef>
#include <string>

#include "FormatBytes.h"
#include "GuardedBytes.h"
#include "Tallyread.h"

namespace tallytest {

// Calls check(view, description) for each layout of the picture's pixels.
template <class Check>
void forEveryGuardedView(const TBitmap& picture, Check check) {
  for (const TPixelFormat format : kAllFormats) {
    const std::ptrdiff_t rowBytes = std::ptrdiff_t{picture.Width()} * bytesPerPixel(format);
    for (const std::ptrdiff_t stride : {rowBytes, rowBytes + 13}) {
      for (const GuardedBytes::Guard guard : {GuardedBytes::Guard::After, GuardedBytes::Guard::Before}) {
        GuardedBytes memory(viewBytes(picture.Width(), picture.Height(), format, stride), guard);
        writePixels(picture, format, stride, memory.data());
        const TBitmap view = TBitmap::View(memory.data(), picture.Width(), picture.Height(), stride, format);
        check(view, std::string(formatName(format)) + ", stride " + std::to_string(stride) +
                        (guard == GuardedBytes::Guard::After ? ", guard page after" : ", guard page before"));
      }
    }
  }
}

}  // namespace tallytest

#endif  // TALLY_TESTS_GUARDED_VIEWS_H
