// SPDX-License-Identifier: Apache-2.0
// What the area stretch must draw, worked out the slow way, and pictures to draw: for the
// stretch's own tests and the window's.
#ifndef TALLY_TESTS_VIEWER_STRETCH_REFERENCE_H
#define TALLY_TESTS_VIEWER_STRETCH_REFERENCE_H

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

#include "Tallyread.h"

namespace tallytest {

// Pixels of every colour, from a fixed seed.
TBitmap noise(int width, int height);

// The picture as grey as a grey format stores it: every channel takes the green.
TBitmap greyOf(const TBitmap& picture);

// The picture stretched to size by the definition of an area average: each pixel of the result is
// the mean of the picture over the rectangle that the pixel covers, source pixels weighted by the
// area of them inside it, which is the product of their overlaps across and down.
QImage areaAverage(const TBitmap& picture, QSize size);

// Where two pictures of the same size differ by more than tolerance in some channel: the first
// such pixel, or nothing.
std::optional<QString> firstDifference(const QImage& actual, const QImage& expected, int tolerance);

}  // namespace tallytest

#endif  // TALLY_TESTS_VIEWER_STRETCH_REFERENCE_H
