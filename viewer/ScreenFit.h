// SPDX-License-Identifier: Apache-2.0
// Where a window with a designed position and size goes on a screen that may be too small for it.
#ifndef TALLYGLASS_SCREEN_FIT_H
#define TALLYGLASS_SCREEN_FIT_H

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace tallyglass {

// A top-level window's place: the top left of its frame (as QWidget::move takes it) and the size
// of its client area (as QWidget::resize takes it).
struct Placement {
  QPoint framePosition;
  QSize clientSize;

  bool operator==(const Placement&) const = default;
};

// The designed placement where the window, with the window manager's frame around it, lies wholly
// inside available. Otherwise the client area shrinks until the frame fits available's size (never
// below minimumClientSize), and the frame then moves the least way that puts it inside available
// (to its top left edges where even the minimum does not fit).
Placement fitOnScreen(const Placement& designed, QSize minimumClientSize, QMargins frame, QRect available);

}  // namespace tallyglass

#endif  // TALLYGLASS_SCREEN_FIT_H
