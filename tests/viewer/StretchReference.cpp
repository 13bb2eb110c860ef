// SPDX-License-Identifier: Apache-2.0
#include "StretchReference.h"

#include <QColor>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tallytest {

namespace {

// How much of each source pixel along one axis falls on target pixel j: the parts of the source
// interval [j * scale, (j + 1) * scale) that each pixel of it covers.
std::vector<std::pair<int, double>> overlaps(int j, double scale) {
  // At scale 2.5, target pixel 1 covers 2.5 to 5: source pixel 2 counts 0.5, pixels 3 and 4 count
  // 1 each, 2.5 in all. When stretching, at scale 0.5, target pixel 3 covers 1.5 to 2 and gets
  // half of source pixel 1.
  const double from = j * scale;
  const double to = (j + 1) * scale;
  std::vector<std::pair<int, double>> parts;
  for (int pixel = static_cast<int>(from); pixel < to; ++pixel) {
    parts.emplace_back(pixel, std::min(pixel + 1.0, to) - std::max<double>(pixel, from));
  }
  return parts;
}

}  // namespace

TBitmap noise(int width, int height) {
  TBitmap bitmap;
  bitmap.SetSize(width, height);
  // The size goes into the seed, so the same size gives the same pixels on every run.
  std::uint32_t state = 0x2545F491u ^ static_cast<std::uint32_t>(width * 31 + height);
  for (int y = 0; y < height; ++y) {
    TColor* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      // A linear congruential step; the unsigned product wraps at 32 bits by definition. The low
      // bits of such a generator repeat soon, so the pixel takes the upper 24.
      state = state * 1664525u + 1013904223u;
      row[x] = state >> 8;
    }
  }
  return bitmap;
}

TBitmap greyOf(const TBitmap& picture) {
  TBitmap grey = picture;
  for (int y = 0; y < grey.Height(); ++y) {
    for (int x = 0; x < grey.Width(); ++x) {
      const auto g = static_cast<std::uint8_t>(grey.Canvas().Pixels(x, y) >> 8);
      grey.Canvas().SetPixel(x, y, rgbColor(g, g, g));
    }
  }
  return grey;
}

QImage areaAverage(const TBitmap& picture, QSize size) {
  const double across = static_cast<double>(picture.Width()) / size.width();
  const double down = static_cast<double>(picture.Height()) / size.height();
  std::vector<std::vector<std::pair<int, double>>> columnParts;
  // The overlaps across are the same for every target row, so they are worked out once.
  for (int tx = 0; tx < size.width(); ++tx) columnParts.push_back(overlaps(tx, across));
  QImage result(size, QImage::Format_RGB32);
  std::vector<double> columns(static_cast<std::size_t>(picture.Width()) * 3);
  for (int ty = 0; ty < size.height(); ++ty) {
    // Down the rows first, for every source column; then across.
    std::fill(columns.begin(), columns.end(), 0.0);
    for (const auto& [y, weight] : overlaps(ty, down)) {
      const TColor* row = picture.ScanLine(y);
      for (int x = 0; x < picture.Width(); ++x) {
        // After the rows are done, columns holds three sums for each source column, weighted by
        // the overlap down; the loop below only has to weight them across.
        for (int channel = 0; channel < 3; ++channel) columns[3 * x + channel] += weight * channelOf(row[x], channel);
      }
    }
    for (int tx = 0; tx < size.width(); ++tx) {
      double sums[3] = {0, 0, 0};
      for (const auto& [x, weight] : columnParts[static_cast<std::size_t>(tx)]) {
        for (int channel = 0; channel < 3; ++channel) sums[channel] += weight * columns[3 * x + channel];
      }
      // The weights of one target pixel add up to across * down, so dividing by it turns the sum
      // into a mean. Shrinking 10 x 6 to 5 x 2 gives 2 * 3 = 6 source pixels to each.
      const double area = across * down;
      result.setPixel(tx, ty, qRgb(static_cast<int>(std::lround(sums[0] / area)), static_cast<int>(std::lround(sums[1] / area)),
                                   static_cast<int>(std::lround(sums[2] / area))));
    }
  }
  return result;
}

// The sizes are compared first, so the loops read both pictures within their bounds. The tolerance
// is inclusive: with 1, channels of 100 and 101 count as equal.
std::optional<QString> firstDifference(const QImage& actual, const QImage& expected, int tolerance) {
  if (actual.size() != expected.size()) return QStringLiteral("size %1 x %2, expected %3 x %4")
      .arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());
  for (int y = 0; y < actual.height(); ++y) {
    for (int x = 0; x < actual.width(); ++x) {
      const QRgb a = actual.pixel(x, y);
      const QRgb e = expected.pixel(x, y);
      if (std::abs(qRed(a) - qRed(e)) > tolerance || std::abs(qGreen(a) - qGreen(e)) > tolerance ||
          std::abs(qBlue(a) - qBlue(e)) > tolerance) {
        return QStringLiteral("at %1,%2: %3, expected %4").arg(x).arg(y).arg(QColor(a).name(), QColor(e).name());
      }
    }
  }
  return std::nullopt;
}

}  // namespace tallytest
