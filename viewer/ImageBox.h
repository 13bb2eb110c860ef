// The image box: a fixed-size canvas that pictures are stretched onto, shown at its top left.
#ifndef TALLYGLASS_IMAGE_BOX_H
#define TALLYGLASS_IMAGE_BOX_H

#include <QImage>
#include <QWidget>

#include "Tallyread.h"

// The bitmap as a Qt image of the same size (a null image for an empty bitmap).
// Throws std::bad_alloc when the copy does not fit in memory.
QImage toQImage(const TBitmap& bitmap);

class TImage : public QWidget {
 public:
  explicit TImage(QWidget* parent);

  // Draws the whole bitmap onto the canvas, stretched or shrunk to fill it exactly whatever its
  // proportions. The first drawing gives the box a white canvas of its own size; an empty bitmap
  // draws nothing.
  void StretchDraw(const TBitmap& bitmap);

  // Whether anything was ever drawn, i.e. whether the box has a canvas.
  bool HasPicture() const noexcept { return !canvas_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void ensureCanvas();

  QImage canvas_;
};

#endif  // TALLYGLASS_IMAGE_BOX_H
