// SPDX-License-Identifier: Apache-2.0
// The Code 39 symbols along one scan line, read from its edges: each found from its start
// character and quiet zone, whichever way the line crosses it, several per line. Private to the
// library (and its tests).
#ifndef TALLYREAD_LINE_SYMBOLS_H
#define TALLYREAD_LINE_SYMBOLS_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "LineEdges.h"

namespace tallyread {

// One symbol as a scan line read it.
struct LineSymbol {
  std::string text;  // the characters between start and stop, as printed
  bool reversed;     // the line crossed it from its stop end
  float narrow;      // the mean width of its narrow elements
  // Its edges along the line, in the line's order, from the outer edge of its first bar to the
  // outer edge of its last (the start character's first edge is front() unless reversed).
  std::vector<float> edges;
};

// Where a line ends: at the picture's edge, which counts as quiet, or inside the picture, where
// a quiet zone must be seen whole.
struct LineEnds {
  bool beginsAtPictureEdge;
  bool endsAtPictureEdge;
};

// Appends every sound symbol that the edges of a line's profile hold, in both directions, to
// `out`; `placer` places the edges of the characters worth reading. A bar cut by the picture's
// edge gets its outer edge there, in `edges`. Returns whether the line holds a start character
// with its quiet zone, in either direction, whether or not a whole symbol follows.
bool readLineSymbols(std::span<const std::uint16_t> profile, std::vector<Edge>& edges, LineEnds ends,
                     EdgePlacer& placer, std::vector<LineSymbol>& out);

}  // namespace tallyread

#endif  // TALLYREAD_LINE_SYMBOLS_H
