// SPDX-License-Identifier: Apache-2.0
// The area-average stretch that the image box draws pictures with.
#ifndef TALLYGLASS_AREA_STRETCH_H
#define TALLYGLASS_AREA_STRETCH_H

#include <QImage>
#include <vector>

#include "Tallyread.h"

namespace tallyglass {

// Paints the whole of source onto target, stretched or shrunk to fill it exactly whatever the
// proportions. Each target pixel is the exact average of the source area it covers: every source
// pixel counts with the part of it that falls inside, so thin bars blend rather than vanish when a
// large picture shrinks. Reads the source's pixels where they are, in any of its formats, each once
// per target row that covers it; working memory grows with the target's size and the source's
// width up to 8192 pixels, no further. Target must be a Format_RGB32 image; an empty source or
// target leaves it as it is.
void stretchByAreaAverage(const TBitmap& source, QImage& target);

// The instruction sets that the stretch can add up source rows with. It uses the fastest one the
// processor has; all give the same pixels.
enum class StretchKernels { portable, sse2, avx2 };
// Those this processor runs, the portable one first and the fastest last.
std::vector<StretchKernels> runnableStretchKernels();
const char* kernelsName(StretchKernels kernels) noexcept;
// The same stretch with the given set, which must be one of runnableStretchKernels().
void stretchByAreaAverage(const TBitmap& source, QImage& target, StretchKernels kernels);

}  // namespace tallyglass

#endif  // TALLYGLASS_AREA_STRETCH_H
