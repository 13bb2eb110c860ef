// SPDX-License-Identifier: Apache-2.0
// The image box: a fixed-size canvas that pictures are stretched onto, shown at its top left.
#ifndef TALLYGLASS_IMAGE_BOX_H
#define TALLYGLASS_IMAGE_BOX_H

#include <QImage>
#include <QWidget>
#include <vector>

#include "Tallyread.h"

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

class TImage : public QWidget {
 public:
  explicit TImage(QWidget* parent);

  // Draws the whole bitmap onto the canvas, stretched or shrunk to fill it exactly whatever its
  // proportions. The first drawing gives the box a white canvas of its own size; an empty bitmap
  // draws nothing. The canvas is kept at the screen's resolution. Throws std::bad_alloc when the
  // canvas cannot be made; the box is unchanged then.
  void StretchDraw(const TBitmap& bitmap);

  // Whether anything was ever drawn, i.e. whether the box has a canvas.
  bool HasPicture() const noexcept { return !canvas_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // A canvas of the box's size at the screen's resolution, its pixels not yet set.
  QImage newCanvas() const;

  QImage canvas_;
};

#endif  // TALLYGLASS_IMAGE_BOX_H
