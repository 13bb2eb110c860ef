// SPDX-License-Identifier: Apache-2.0
// Where a picture may hold a one-dimensional symbol, found in one pass over its pixels: in small
// tiles, the brightness steps across the rows and down the columns are summed. Bars standing
// upright make steps across and hardly any down; lying bars the other way round; paper neither;
// print, noise and textures both. Runs of such cells along a line, joined with their neighbours,
// are the areas the scan lines then read. Private to the library (and its tests).
#ifndef TALLYREAD_CANDIDATE_AREAS_H
#define TALLYREAD_CANDIDATE_AREAS_H

#include <cstdint>
#include <vector>

#include "TileSteps.h"

namespace tallyread {

// A cell is two tiles (see TileSteps.h) along the way lines read, so that it is as long as a
// few elements and as thin as a scan line (see LineEdges.h): bars 7 pixels tall fill a whole line
// of cells.
inline constexpr int kCellLength = 2 * kTileSize;

// Which way scan lines cross an area: along the rows (for bars that stand upright) or down the
// columns (for bars that lie).
enum class Axis { Rows, Columns };

// A rectangle of the picture, in pixels, right and bottom excluded.
struct CandidateArea {
  Axis axis;
  int left, top, right, bottom;
};

struct CandidateAreas {
  std::vector<CandidateArea> areas;
  // The mean brightness step from one pixel to the next that the picture's noise makes on its
  // own, in grey levels (0 for a clean picture).
  float noiseStep;
};

// The areas worth reading. `measure` picks the tile measure (null: the fastest this processor runs).
CandidateAreas findCandidateAreas(GreyPixels& grey, MeasureTileRow measure = nullptr);

}  // namespace tallyread

#endif  // TALLYREAD_CANDIDATE_AREAS_H
