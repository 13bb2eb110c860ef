// SPDX-License-Identifier: Apache-2.0
// The image box: a fixed-size canvas that pictures are stretched onto (by the area average of
// AreaStretch.h), shown at its top left.
#ifndef TALLYGLASS_IMAGE_BOX_H
#define TALLYGLASS_IMAGE_BOX_H

#include <QImage>
#include <QWidget>

#include "Tallyread.h"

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
