#include "ImageBox.h"

#include <QPainter>
#include <new>

namespace {

QRgb toQRgb(TColor color) {
  return qRgb(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
              static_cast<int>((color >> 16) & 0xFF));
}

}  // namespace

QImage toQImage(const TBitmap& bitmap) {
  if (bitmap.Width() == 0 || bitmap.Height() == 0) return {};
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  if (image.isNull()) throw std::bad_alloc();  // QImage reports a failed allocation this way
  for (int y = 0; y < bitmap.Height(); ++y) {
    const TColor* from = bitmap.ScanLine(y);
    auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < bitmap.Width(); ++x) to[x] = toQRgb(from[x]);
  }
  return image;
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::ensureCanvas() {
  if (!canvas_.isNull()) return;
  // Kept at device resolution so that thin bars stay sharp on high-density screens.
  const qreal ratio = devicePixelRatioF();
  canvas_ = QImage(size() * ratio, QImage::Format_RGB32);
  if (canvas_.isNull()) throw std::bad_alloc();
  canvas_.setDevicePixelRatio(ratio);
  canvas_.fill(Qt::white);
}

void TImage::StretchDraw(const TBitmap& bitmap) {
  const QImage source = toQImage(bitmap);
  ensureCanvas();
  if (source.isNull()) return;
  // Smooth scaling averages the pixels it drops, so a large scan shrunk to the box keeps its bars.
  const QImage fitted = source.scaled(canvas_.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (fitted.isNull()) throw std::bad_alloc();
  QPainter painter(&canvas_);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size())), fitted);
  painter.end();
  update();
}

void TImage::paintEvent(QPaintEvent* /*event*/) {
  if (canvas_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), canvas_);
}
