// SPDX-License-Identifier: Apache-2.0
#include "ImageBox.h"

#include <QPainter>
#include <new>

#include "AreaStretch.h"

TImage::TImage(QWidget* parent) : QWidget(parent) {}

QImage TImage::newCanvas() const {
  // Kept at device resolution so that thin bars stay sharp on high-density screens.
  const qreal ratio = devicePixelRatioF();
  QImage canvas(size() * ratio, QImage::Format_RGB32);
  if (canvas.isNull()) throw std::bad_alloc();  // QImage reports a failed allocation this way
  canvas.setDevicePixelRatio(ratio);
  return canvas;
}

void TImage::StretchDraw(const TBitmap& bitmap) {
  if (bitmap.Width() == 0 || bitmap.Height() == 0) {
    if (canvas_.isNull()) {
      canvas_ = newCanvas();
      canvas_.fill(Qt::white);
    }
    return;
  }
  // Drawn into a new canvas and swapped in whole, so that a failure leaves the old picture up.
  QImage canvas = newCanvas();
  tallyglass::stretchByAreaAverage(bitmap, canvas);
  canvas_.swap(canvas);
  update();
}

void TImage::paintEvent(QPaintEvent* /*event*/) {
  if (canvas_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), canvas_);
}
