#include "ImageBox.h"

#include <QPainter>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Sums of one colour channel each. Weights are whole numbers (see Coverage), so the sums are exact:
// they reach at most 255 times the source's pixel count times the target's width, inside 64 bits
// for any bitmap that fits in memory.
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
  ChannelSums operator+(const ChannelSums& other) const noexcept {
    return {red + other.red, green + other.green, blue + other.blue};
  }
  ChannelSums operator-(const ChannelSums& other) const noexcept {
    return {red - other.red, green - other.green, blue - other.blue};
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

// Where the left edge of a target pixel falls along a source row, in the same units as Coverage:
// into units into source pixel pixel.
struct Boundary {
  std::int64_t pixel = 0;
  std::uint64_t into = 0;
};

// The left edges of target pixels 0 to targetLength - 1 and the right edge of the last.
std::vector<Boundary> boundaries(std::int64_t sourceLength, std::int64_t targetLength) {
  std::vector<Boundary> edges(static_cast<std::size_t>(targetLength) + 1);
  for (std::int64_t j = 0; j <= targetLength; ++j) {
    const std::int64_t at = j * sourceLength;
    edges[static_cast<std::size_t>(j)] = {at / targetLength, static_cast<std::uint64_t>(at % targetLength)};
  }
  return edges;
}

// Turns exact sums into pixels: each divided by the total weight of a target pixel, rounded.
class Averager {
 public:
  explicit Averager(double totalWeight) : scale_(1.0 / totalWeight) {}
  QRgb operator()(const ChannelSums& sums) const noexcept {
    return qRgb(channel(sums.red), channel(sums.green), channel(sums.blue));
  }

 private:
  // Through a signed integer: the machine converts that to a double in one instruction.
  int channel(std::uint64_t sum) const noexcept {
    return std::min(255, static_cast<int>(static_cast<double>(static_cast<std::int64_t>(sum)) * scale_ + 0.5));
  }

  double scale_;
};

// Source columns whose sums are held at a time: about 130 KiB with their lanes, so that they stay
// in the core's own caches while the rows of one target row are added up, and a row of a 4000-pixel
// picture is read in one sweep.
constexpr std::int64_t kStripColumns = 4096;

// How a pixel format stores one colour: Bytes bytes with red, green and blue at the given offsets.
template <int Bytes, int Red, int Green, int Blue>
struct StoredFormat {
  static constexpr int kBytes = Bytes;
  static constexpr int kRed = Red;
  static constexpr int kGreen = Green;
  static constexpr int kBlue = Blue;

  // Sets sums to the sums of rows rows of count pixels each, the first at first and the next
  // stride bytes on, pixel by pixel.
  static void sumRows(const std::uint8_t* first, std::ptrdiff_t stride, std::int64_t rows, std::int64_t count,
                      ChannelSums* sums) noexcept {
    std::fill(sums, sums + count, ChannelSums{});
    for (std::int64_t r = 0; r < rows; ++r, first += stride) {
      const std::uint8_t* pixel = first;
      for (std::int64_t i = 0; i < count; ++i, pixel += Bytes) {
        sums[i].red += pixel[Red];
        sums[i].green += pixel[Green];
        sums[i].blue += pixel[Blue];
      }
    }
  }
};

// Sixteen bytes as eight 16-bit lanes; the compiler maps them onto the machine's vector registers
// (SSE2 on x86-64, NEON on arm64) without any instruction set being asked for.
using Lanes = std::uint16_t __attribute__((vector_size(16)));

// The 32-bit formats, whose rows are summed four pixels at a time in 16-bit lanes: one set of
// lanes holds each pixel's bytes 0 and 2 (red and blue), another its bytes 1 and 3 (green and the
// unused byte). 256 rows of 255 fit in a lane; the lanes then go into the wide sums.
template <int Red, int Blue>
struct Stored32Format : StoredFormat<4, Red, 1, Blue> {
  static void sumRows(const std::uint8_t* first, std::ptrdiff_t stride, std::int64_t rows, std::int64_t count,
                      ChannelSums* sums) noexcept {
    constexpr std::int64_t kRowsPerLane = 256;
    constexpr std::int64_t kPixelsPerLanes = 4;
    const std::int64_t groups = count / kPixelsPerLanes;
    Lanes evenBytes[kStripColumns / kPixelsPerLanes];
    Lanes oddBytes[kStripColumns / kPixelsPerLanes];
    for (std::int64_t done = 0; done < rows; done += kRowsPerLane) {
      std::fill(evenBytes, evenBytes + groups, Lanes{});
      std::fill(oddBytes, oddBytes + groups, Lanes{});
      const std::uint8_t* row = first + done * stride;
      for (std::int64_t r = std::min(kRowsPerLane, rows - done); r > 0; --r, row += stride) {
        for (std::int64_t i = 0; i < groups; ++i) {
          Lanes four;
          std::memcpy(&four, row + 16 * i, sizeof four);
          evenBytes[i] += four & 0xFF;
          oddBytes[i] += four >> 8;
        }
      }
      for (std::int64_t i = 0; i < groups; ++i) {
        for (int pixel = 0; pixel < kPixelsPerLanes; ++pixel) {
          const ChannelSums lanes{evenBytes[i][2 * pixel + (Red == 0 ? 0 : 1)], oddBytes[i][2 * pixel],
                                  evenBytes[i][2 * pixel + (Red == 0 ? 1 : 0)]};
          ChannelSums& sum = sums[kPixelsPerLanes * i + pixel];
          sum = done == 0 ? lanes : sum + lanes;
        }
      }
    }
    const std::int64_t done = groups * kPixelsPerLanes;
    StoredFormat<4, Red, 1, Blue>::sumRows(first + done * 4, stride, rows, count - done, sums + done);
  }
};

// Running sums along a strip of source columns: at(i) is the sum of columns 0 to i - 1, so that
// any run of columns sums with one subtraction, whatever its length.
class PrefixSums {
 public:
  explicit PrefixSums(std::int64_t columns) : sums_(static_cast<std::size_t>(columns) + 1) {}

  // From count column sums. (Plain loops over plain numbers: they are also what keeps the
  // unoptimised sanitizer build quick.)
  void take(const ChannelSums* columns, std::int64_t count) noexcept {
    ChannelSums* next = sums_.data() + 1;
    std::uint64_t red = 0, green = 0, blue = 0;
    for (std::int64_t i = 0; i < count; ++i) {
      red += columns[i].red;
      green += columns[i].green;
      blue += columns[i].blue;
      next[i] = {red, green, blue};
    }
  }
  // From count pixels of a row stored in Format.
  template <typename Format>
  void takePixels(const std::uint8_t* pixels, std::int64_t count) noexcept {
    ChannelSums* next = sums_.data() + 1;
    std::uint64_t red = 0, green = 0, blue = 0;
    for (std::int64_t i = 0; i < count; ++i, pixels += Format::kBytes) {
      red += pixels[Format::kRed];
      green += pixels[Format::kGreen];
      blue += pixels[Format::kBlue];
      next[i] = {red, green, blue};
    }
  }
  ChannelSums run(std::int64_t from, std::int64_t to) const noexcept { return sums_[to] - sums_[from]; }

 private:
  std::vector<ChannelSums> sums_;  // sums_[0] stays zero
};

template <typename Format>
class AreaStretch {
 public:
  // Takes all the memory the stretch needs, so that run() cannot fail.
  AreaStretch(const TBitmap& source, QImage& target)
      : pixels_(static_cast<const std::uint8_t*>(source.Layout().pixels)),
        stride_(source.Stride()),
        width_(source.Width()),
        target_(target),
        targetWidth_(target.width()),
        targetHeight_(target.height()),
        edges_(boundaries(width_, targetWidth_)),
        rows_(coverages(source.Height(), targetHeight_)),
        average_(static_cast<double>(width_) * static_cast<double>(source.Height())),
        strip_(std::min(width_, kStripColumns)),
        columnSums_(static_cast<std::size_t>(strip_)),
        prefix_(strip_),
        upToEdge_(edges_.size()),
        innerRows_(static_cast<std::size_t>(targetWidth_)),
        shrunkRows_{std::vector<ChannelSums>(static_cast<std::size_t>(targetWidth_)),
                    std::vector<ChannelSums>(static_cast<std::size_t>(targetWidth_))} {}

  // Each target row is the source rows it covers, each shrunk to the target's width first: its
  // first and last rows with their weights, the whole rows between summed down the columns
  // before they are shrunk. A target row that covers the same source rows as the one below it (a
  // picture stretched to more rows than it has) is a copy of it. Rows go from the bottom up: a
  // loader that has just written the picture from the top down (as JPEG decoding does) leaves its
  // last rows in the cache.
  void run() noexcept {
    const auto innerWeight = static_cast<std::uint64_t>(targetHeight_);
    for (int k = targetHeight_ - 1; k >= 0; --k) {
      auto* out = reinterpret_cast<QRgb*>(target_.scanLine(k));
      const Coverage& span = rows_[static_cast<std::size_t>(k)];
      if (k + 1 < targetHeight_ && span == rows_[static_cast<std::size_t>(k) + 1]) {
        const auto* below = reinterpret_cast<const QRgb*>(target_.constScanLine(k + 1));
        std::copy(below, below + targetWidth_, out);
        continue;
      }
      const ChannelSums* head = shrunkRow(span.first);
      const ChannelSums* inner = nullptr;
      const ChannelSums* tail = nullptr;
      if (span.tailWeight != 0) {
        if (span.inner > 0) {
          shrinkInnerRows(span);
          inner = innerRows_.data();
        }
        tail = shrunkRow(span.first + span.inner + 1);  // keeps head, the row just asked for
      }
      for (int j = 0; j < targetWidth_; ++j) {
        ChannelSums total = head[j].times(span.headWeight);
        if (inner) total += inner[j].times(innerWeight);
        if (tail) total += tail[j].times(span.tailWeight);
        out[j] = average_(total);
      }
    }
  }

 private:
  const std::uint8_t* pixelAt(std::int64_t x, std::int64_t y) const noexcept {
    return pixels_ + y * static_cast<std::int64_t>(stride_) + x * Format::kBytes;
  }

  // Source row y shrunk to the target's width, kept for the next target row, which often ends on
  // the row where this one starts.
  const ChannelSums* shrunkRow(std::int64_t y) noexcept {
    for (int i = 0; i < 2; ++i) {
      if (shrunkRowOf_[i] == y) return shrunkRows_[i].data();
    }
    const int slot = shrunkRowOf_[0] > shrunkRowOf_[1] ? 0 : 1;
    shrink([&](std::int64_t x, std::int64_t count) { prefix_.takePixels<Format>(pixelAt(x, y), count); },
           shrunkRows_[slot].data());
    shrunkRowOf_[slot] = y;
    return shrunkRows_[slot].data();
  }

  // The rows strictly inside span, summed down each column and shrunk to the target's width.
  void shrinkInnerRows(const Coverage& span) noexcept {
    shrink(
        [&](std::int64_t x, std::int64_t count) {
          Format::sumRows(pixelAt(x, span.first + 1), stride_, span.inner, count, columnSums_.data());
          prefix_.take(columnSums_.data(), count);
        },
        innerRows_.data());
  }

  // Shrinks one row of source columns, which fillStrip(x, count) puts into prefix_ a strip at a
  // time, into out. Each target pixel is the weighted sum up to its right edge less that up to its
  // left edge; the sum up to an edge is every source column before it, whole, and the part of the
  // one it falls in.
  template <typename FillStrip>
  void shrink(FillStrip fillStrip, ChannelSums* out) noexcept {
    const auto pixelWeight = static_cast<std::uint64_t>(targetWidth_);
    ChannelSums before;  // of the columns left of the strip
    std::size_t edge = 0;
    for (std::int64_t x = 0; x < width_; x += strip_) {
      const std::int64_t count = std::min(strip_, width_ - x);
      fillStrip(x, count);
      for (; edge < edges_.size() && edges_[edge].pixel < x + count; ++edge) {
        const std::int64_t i = edges_[edge].pixel - x;
        upToEdge_[edge] = (before + prefix_.run(0, i)).times(pixelWeight) + prefix_.run(i, i + 1).times(edges_[edge].into);
      }
      before += prefix_.run(0, count);
    }
    for (; edge < edges_.size(); ++edge) upToEdge_[edge] = before.times(pixelWeight);  // the right end
    for (std::size_t j = 0; j + 1 < edges_.size(); ++j) out[j] = upToEdge_[j + 1] - upToEdge_[j];
  }

  const std::uint8_t* pixels_;
  std::ptrdiff_t stride_;
  std::int64_t width_;
  QImage& target_;
  int targetWidth_;
  int targetHeight_;
  std::vector<Boundary> edges_;
  std::vector<Coverage> rows_;
  Averager average_;
  std::int64_t strip_;
  std::vector<ChannelSums> columnSums_;
  PrefixSums prefix_;
  std::vector<ChannelSums> upToEdge_;
  std::vector<ChannelSums> innerRows_;
  std::vector<ChannelSums> shrunkRows_[2];
  // Rows come bottom up, so the slot with the higher row is the older one and goes first; an empty
  // slot reads as the highest of all.
  std::int64_t shrunkRowOf_[2] = {INT64_MAX, INT64_MAX};
};

template <typename Format>
void stretchAs(const TBitmap& source, QImage& target) {
  AreaStretch<Format> stretch(source, target);
  stretch.run();
}

}  // namespace

void stretchByAreaAverage(const TBitmap& source, QImage& target) {
  if (source.Width() <= 0 || source.Height() <= 0 || target.isNull()) return;
  Q_ASSERT(target.format() == QImage::Format_RGB32);
  // Where red, green and blue sit in each format's pixel (little-endian byte order).
  switch (source.PixelFormat()) {
    case pfRGBX32: return stretchAs<Stored32Format<0, 2>>(source, target);
    case pfBGRX32: return stretchAs<Stored32Format<2, 0>>(source, target);
    case pfRGB24: return stretchAs<StoredFormat<3, 0, 1, 2>>(source, target);
    case pfBGR24: return stretchAs<StoredFormat<3, 2, 1, 0>>(source, target);
    case pfGrey8: return stretchAs<StoredFormat<1, 0, 0, 0>>(source, target);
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
