#include "ImageBox.h"

#include <QPainter>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace {

// Sums of one colour channel each. Weights are whole numbers (see Coverage), so the sums are exact:
// a target pixel's sums reach at most 255 times the source's pixel count, far inside 64 bits for
// any bitmap that fits in memory.
struct ChannelSums {
  std::uint64_t red = 0;
  std::uint64_t green = 0;
  std::uint64_t blue = 0;

  ChannelSums& operator+=(const ChannelSums& other) noexcept {
    red += other.red;
    green += other.green;
    blue += other.blue;
    return *this;
  }
  ChannelSums times(std::uint64_t weight) const noexcept { return {red * weight, green * weight, blue * weight}; }
};

// Which source pixels one target pixel covers along one axis. Measured in units where a source
// pixel is targetLength long and a target pixel sourceLength long, so that every overlap is a
// whole number: the target pixel takes headWeight of source pixel first, then inner whole pixels
// (targetLength each), then tailWeight of the pixel after those; tailWeight is 0 when the target
// pixel lies inside the one pixel first. The weights add up to sourceLength.
struct Coverage {
  std::int64_t first = 0;
  std::int64_t inner = 0;
  std::uint64_t headWeight = 0;
  std::uint64_t tailWeight = 0;

  bool operator==(const Coverage&) const = default;
};

std::vector<Coverage> coverages(std::int64_t sourceLength, std::int64_t targetLength) {
  std::vector<Coverage> spans(static_cast<std::size_t>(targetLength));
  for (std::int64_t j = 0; j < targetLength; ++j) {
    const std::int64_t begin = j * sourceLength;
    const std::int64_t end = begin + sourceLength;
    const std::int64_t first = begin / targetLength;
    const std::int64_t last = (end - 1) / targetLength;
    Coverage& span = spans[static_cast<std::size_t>(j)];
    span.first = first;
    if (first == last) {
      span.headWeight = static_cast<std::uint64_t>(sourceLength);
    } else {
      span.inner = last - first - 1;
      span.headWeight = static_cast<std::uint64_t>((first + 1) * targetLength - begin);
      span.tailWeight = static_cast<std::uint64_t>(end - last * targetLength);
    }
  }
  return spans;
}

// Calls visit(index, weight) for every source pixel that span covers.
template <typename Visit>
void forEachCovered(const Coverage& span, std::uint64_t innerWeight, Visit visit) {
  visit(span.first, span.headWeight);
  if (span.tailWeight == 0) return;
  for (std::int64_t i = 1; i <= span.inner; ++i) visit(span.first + i, innerWeight);
  visit(span.first + span.inner + 1, span.tailWeight);
}

// One row of a bitmap in memory, in a format where each pixel takes Bytes bytes with its red,
// green and blue at the given offsets.
template <int Bytes, int Red, int Green, int Blue>
struct StoredRow {
  const std::uint8_t* pixels;

  ChannelSums weighted(std::int64_t x, std::uint64_t weight) const noexcept {
    const std::uint8_t* pixel = pixels + x * Bytes;
    return {pixel[Red] * weight, pixel[Green] * weight, pixel[Blue] * weight};
  }
  ChannelSums sum(std::int64_t from, std::int64_t count) const noexcept {
    ChannelSums total;
    const std::uint8_t* pixel = pixels + from * Bytes;
    for (const std::uint8_t* end = pixel + count * Bytes; pixel != end; pixel += Bytes) {
      total.red += pixel[Red];
      total.green += pixel[Green];
      total.blue += pixel[Blue];
    }
    return total;
  }
};

// A row of sums already taken along the other axis.
struct SummedRow {
  const ChannelSums* sums;

  ChannelSums weighted(std::int64_t x, std::uint64_t weight) const noexcept { return sums[x].times(weight); }
  ChannelSums sum(std::int64_t from, std::int64_t count) const noexcept {
    ChannelSums total;
    for (std::int64_t i = 0; i < count; ++i) total += sums[from + i];
    return total;
  }
};

// Weighted sums of row over each span, into out (one per span).
template <typename Row>
void reduceRow(const Row& row, const std::vector<Coverage>& spans, std::uint64_t innerWeight, ChannelSums* out) {
  for (const Coverage& span : spans) {
    ChannelSums total = row.weighted(span.first, span.headWeight);
    if (span.tailWeight != 0) {
      total += row.sum(span.first + 1, span.inner).times(innerWeight);
      total += row.weighted(span.first + span.inner + 1, span.tailWeight);
    }
    *out++ = total;
  }
}

template <typename Row>
void addWeighted(const Row& row, std::int64_t count, std::uint64_t weight, ChannelSums* into) {
  for (std::int64_t i = 0; i < count; ++i) into[i] += row.weighted(i, weight);
}

// Turns exact sums into pixels: each divided by the total weight of a target pixel, rounded.
void writeAverages(const ChannelSums* sums, std::int64_t count, double totalWeight, QRgb* out) {
  const double scale = 1.0 / totalWeight;
  auto channel = [scale](std::uint64_t sum) {
    return std::min(255, static_cast<int>(static_cast<double>(sum) * scale + 0.5));
  };
  for (std::int64_t i = 0; i < count; ++i) out[i] = qRgb(channel(sums[i].red), channel(sums[i].green), channel(sums[i].blue));
}

template <typename Row>
class AreaStretch {
 public:
  AreaStretch(const TBitmap& source, QImage& target)
      : source_(source),
        target_(target),
        width_(source.Width()),
        height_(source.Height()),
        targetWidth_(target.width()),
        columns_(coverages(width_, targetWidth_)),
        rows_(coverages(height_, target.height())),
        totalWeight_(static_cast<double>(width_) * static_cast<double>(height_)) {}

  // Rows are summed first where the source is at most as wide as the target: the column sums are
  // then no longer than a target row. Wider sources are shrunk along each row first, so that
  // nothing as long as a source row is ever held.
  void run() {
    std::vector<ChannelSums> sums(static_cast<std::size_t>(targetWidth_));
    if (width_ <= targetWidth_) {
      std::vector<ChannelSums> columnSums(static_cast<std::size_t>(width_));
      forEachTargetRow([&](const Coverage& span) {
        std::fill(columnSums.begin(), columnSums.end(), ChannelSums{});
        forEachCovered(span, static_cast<std::uint64_t>(target_.height()), [&](std::int64_t y, std::uint64_t weight) {
          addWeighted(sourceRow(y), width_, weight, columnSums.data());
        });
        reduceRow(SummedRow{columnSums.data()}, columns_, static_cast<std::uint64_t>(targetWidth_), sums.data());
        return sums.data();
      });
    } else {
      ShrunkRows shrunk(*this);
      forEachTargetRow([&](const Coverage& span) {
        std::fill(sums.begin(), sums.end(), ChannelSums{});
        forEachCovered(span, static_cast<std::uint64_t>(target_.height()), [&](std::int64_t y, std::uint64_t weight) {
          addWeighted(SummedRow{shrunk.row(y)}, targetWidth_, weight, sums.data());
        });
        return sums.data();
      });
    }
  }

 private:
  // Source rows shrunk to the target's width, each computed once: a source row that two target
  // rows share is asked for twice in a row.
  class ShrunkRows {
   public:
    explicit ShrunkRows(const AreaStretch& stretch)
        : stretch_(stretch),
          recent_{std::vector<ChannelSums>(static_cast<std::size_t>(stretch.targetWidth_)),
                  std::vector<ChannelSums>(static_cast<std::size_t>(stretch.targetWidth_))} {}

    const ChannelSums* row(std::int64_t y) {
      for (int i = 0; i < 2; ++i) {
        if (rowOf_[i] == y) return recent_[i].data();
      }
      const int slot = rowOf_[0] < rowOf_[1] ? 0 : 1;  // replace the older one: rows come in order
      reduceRow(stretch_.sourceRow(y), stretch_.columns_, static_cast<std::uint64_t>(stretch_.targetWidth_),
                recent_[slot].data());
      rowOf_[slot] = y;
      return recent_[slot].data();
    }

   private:
    const AreaStretch& stretch_;
    std::vector<ChannelSums> recent_[2];
    std::int64_t rowOf_[2] = {-1, -1};
  };

  Row sourceRow(std::int64_t y) const noexcept {
    const auto* first = static_cast<const std::uint8_t*>(source_.Layout().pixels);
    return Row{first + y * static_cast<std::int64_t>(source_.Stride())};
  }

  // Fills each target row with the averages that sumsFor(span) gives for it. A target row that
  // covers the same source rows as the one above it (a picture stretched to more rows than it
  // has) is a copy of it.
  template <typename SumsFor>
  void forEachTargetRow(SumsFor sumsFor) {
    for (int k = 0; k < target_.height(); ++k) {
      auto* out = reinterpret_cast<QRgb*>(target_.scanLine(k));
      const Coverage& span = rows_[static_cast<std::size_t>(k)];
      if (k > 0 && span == rows_[static_cast<std::size_t>(k) - 1]) {
        const auto* above = reinterpret_cast<const QRgb*>(target_.constScanLine(k - 1));
        std::copy(above, above + targetWidth_, out);
        continue;
      }
      writeAverages(sumsFor(span), targetWidth_, totalWeight_, out);
    }
  }

  const TBitmap& source_;
  QImage& target_;
  std::int64_t width_;
  std::int64_t height_;
  std::int64_t targetWidth_;
  std::vector<Coverage> columns_;
  std::vector<Coverage> rows_;
  double totalWeight_;
};

template <typename Row>
void stretchAs(const TBitmap& source, QImage& target) {
  AreaStretch<Row>(source, target).run();
}

}  // namespace

void stretchByAreaAverage(const TBitmap& source, QImage& target) {
  if (source.Width() <= 0 || source.Height() <= 0 || target.isNull()) return;
  Q_ASSERT(target.format() == QImage::Format_RGB32);
  // Where red, green and blue sit in each format's pixel (little-endian byte order).
  switch (source.PixelFormat()) {
    case pfRGBX32: return stretchAs<StoredRow<4, 0, 1, 2>>(source, target);
    case pfBGRX32: return stretchAs<StoredRow<4, 2, 1, 0>>(source, target);
    case pfRGB24: return stretchAs<StoredRow<3, 0, 1, 2>>(source, target);
    case pfBGR24: return stretchAs<StoredRow<3, 2, 1, 0>>(source, target);
    case pfGrey8: return stretchAs<StoredRow<1, 0, 0, 0>>(source, target);
  }
}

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
  stretchByAreaAverage(bitmap, canvas);
  canvas_.swap(canvas);
  update();
}

void TImage::paintEvent(QPaintEvent* /*event*/) {
  if (canvas_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), canvas_);
}
