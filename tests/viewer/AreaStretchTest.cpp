// SPDX-License-Identifier: Apache-2.0
// The area stretch that the image box draws with: its pixels against the definition of an area
// average, in every pixel format read in place, with every instruction set the processor runs.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "AreaStretch.h"
#include "FormatBytes.h"
#include "StretchReference.h"

namespace {

using tallyglass::kernelsName;
using tallyglass::runnableStretchKernels;
using tallyglass::StretchKernels;
using tallyglass::stretchByAreaAverage;
using tallytest::firstDifference;

struct NamedFormat {
  const char* name;
  TPixelFormat format;
};
constexpr NamedFormat kFormats[] = {
    {"RGBX32", pfRGBX32}, {"BGRX32", pfBGRX32}, {"RGB24", pfRGB24}, {"BGR24", pfBGR24}, {"Grey8", pfGrey8}};

// The image box's canvas at scale 1 and 2.
const QSize kBoxCanvases[] = {QSize(860, 180), QSize(1720, 360)};

std::string describe(const std::optional<QString>& difference) { return difference.value_or(QString()).toStdString(); }

QImage stretched(const TBitmap& source, QSize size) {
  QImage target(size, QImage::Format_RGB32);
  stretchByAreaAverage(source, target);
  return target;
}

// The picture stored in format, in rows padded past their last pixel with bytes that must not be
// read as pixels; a grey format gets the picture's grey.
struct StoredPicture {
  StoredPicture(const TBitmap& colours, TPixelFormat format, int padding)
      : owned(format == pfGrey8 ? tallytest::greyOf(colours) : colours),
        stride(std::ptrdiff_t{colours.Width()} * bytesPerPixel(format) + padding),
        bytes(tallytest::pixelBytes(owned, format, stride)),
        view(TBitmap::View(bytes.data(), colours.Width(), colours.Height(), stride, format)) {}

  TBitmap owned;
  std::ptrdiff_t stride;
  std::vector<std::uint8_t> bytes;
  TBitmap view;
};

TEST(AreaStretch, GivesTheExactAreaAverageOnTheImageBoxCanvas) {
  const std::tuple<const char*, QSize> sources[] = {
      {"shrunk both ways", QSize(1203, 257)},
      {"stretched both ways", QSize(97, 61)},
      {"shrunk across, stretched down", QSize(1301, 45)},
      {"stretched across, shrunk down", QSize(211, 400)},
      {"wider than a strip of columns", QSize(8300, 20)},
      // More than 256 rows to each row of either canvas, and a width that is no multiple of 4.
      {"hundreds of rows to each row of the box", QSize(5, 93000)}};
  for (const auto& [name, size] : sources) {
    const TBitmap picture = tallytest::noise(size.width(), size.height());
    for (const QSize canvas : kBoxCanvases) {
      SCOPED_TRACE(std::string(name) + " onto " + std::to_string(canvas.width()));
      const std::optional<QString> difference = firstDifference(stretched(picture, canvas), tallytest::areaAverage(picture, canvas), 1);
      EXPECT_FALSE(difference) << describe(difference);
    }
  }
}

TEST(AreaStretch, ReadsEveryPixelFormatInPlace) {
  // Targets narrower than one picture and wider than the other.
  const QSize sizes[] = {QSize(1301, 37), QSize(97, 500)};
  for (const NamedFormat& format : kFormats) {
    for (const QSize size : sizes) {
      const StoredPicture stored(tallytest::noise(size.width(), size.height()), format.format, 7);
      for (const QSize target : {QSize(200, 50), QSize(400, 100)}) {
        SCOPED_TRACE(std::string(format.name) + ", " + std::to_string(size.width()) + " wide onto " + std::to_string(target.width()));
        const std::optional<QString> difference = firstDifference(stretched(stored.view, target), stretched(stored.owned, target), 0);
        EXPECT_FALSE(difference) << describe(difference);
      }
    }
  }
}

TEST(AreaStretch, EveryInstructionSetGivesTheSamePixels) {
  // Widths that leave a part of a vector block at the end of each row; bands of more rows than a
  // 16-bit lane can add up at once (the picture is light, with white columns, so that one row too
  // many overflows it); a picture wider than the columns summed at a time.
  const std::tuple<const char*, QSize, QSize> sizes[] = {
      {"shrunk", QSize(611, 97), QSize(173, 41)},
      {"stretched", QSize(7, 5), QSize(173, 41)},
      {"hundreds of rows to each target row", QSize(70, 5300), QSize(11, 20)},
      {"wider than a strip of columns", QSize(8300, 9), QSize(100, 4)}};
  for (const NamedFormat& format : kFormats) {
    for (const auto& [name, size, targetSize] : sizes) {
      TBitmap colours = tallytest::noise(size.width(), size.height());
      for (int y = 0; y < colours.Height(); ++y) {
        TColor* row = colours.ScanLine(y);
        for (int x = 0; x < colours.Width(); ++x) row[x] |= x % 5 == 0 ? 0xFFFFFF : 0xE0E0E0;
      }
      const StoredPicture stored(colours, format.format, 5);
      const QImage expected = tallytest::areaAverage(stored.owned, targetSize);
      QImage first;
      for (const StretchKernels kernels : runnableStretchKernels()) {
        SCOPED_TRACE(std::string(format.name) + ", " + name + ", " + kernelsName(kernels));
        QImage target(targetSize, QImage::Format_RGB32);
        stretchByAreaAverage(stored.view, target, kernels);
        std::optional<QString> difference = firstDifference(target, expected, 1);
        if (!difference && !first.isNull()) difference = firstDifference(target, first, 0);
        EXPECT_FALSE(difference) << describe(difference);
        if (first.isNull()) first = target;
      }
    }
  }
}

TEST(AreaStretch, AveragesPicturesTooTallFor32BitSums) {
  // One grey column whose rows add up to more than 32 bits hold: white on its top half, black below.
  constexpr int kHeight = 17'000'000;
  std::vector<std::uint8_t> column(kHeight, 0);
  std::fill(column.begin(), column.begin() + kHeight / 2, std::uint8_t{255});
  const QImage target = stretched(TBitmap::View(column.data(), 1, kHeight, 1, pfGrey8), QSize(3, 4));
  for (int y = 0; y < target.height(); ++y) {
    for (int x = 0; x < target.width(); ++x) {
      EXPECT_EQ(QColor(target.pixel(x, y)), y < 2 ? QColor(Qt::white) : QColor(Qt::black)) << x << "," << y;
    }
  }
}

TEST(AreaStretch, LeavesTheTargetAsItIsForAnEmptyPictureOrTarget) {
  QImage target(4, 3, QImage::Format_RGB32);
  target.fill(Qt::green);
  stretchByAreaAverage(TBitmap(), target);
  EXPECT_EQ(target.pixelColor(0, 0), QColor(Qt::green));
  EXPECT_EQ(target.pixelColor(3, 2), QColor(Qt::green));
  QImage none;
  stretchByAreaAverage(tallytest::noise(5, 5), none);
  EXPECT_TRUE(none.isNull());
}

}  // namespace
