// SPDX-License-Identifier: Apache-2.0
#include "ScreenFit.h"

#include <algorithm>

namespace tallyglass {

namespace {

// The start of a span of length that lies inside [low, low + room) and is nearest to start; low
// where the span is longer than the room.
int clampedStart(int start, int length, int low, int room) { return std::max(low, std::min(start, low + room - length)); }

}  // namespace

Placement fitOnScreen(const Placement& designed, QSize minimumClientSize, QMargins frame, QRect available) {
  const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
  const QSize clientRoom = available.size() - frameExtra;
  const QSize client = designed.clientSize.boundedTo(clientRoom).expandedTo(minimumClientSize);
  const QSize outer = client + frameExtra;
  const QPoint position(clampedStart(designed.framePosition.x(), outer.width(), available.left(), available.width()),
                        clampedStart(designed.framePosition.y(), outer.height(), available.top(), available.height()));
  return {position, client};
}

}  // namespace tallyglass
