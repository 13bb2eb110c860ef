// SPDX-License-Identifier: Apache-2.0
#include "CandidateAreas.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <tuple>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace tallyread {

namespace {

// ---- Classifying -------------------------------------------------------------------------------

enum class CellKind : std::uint8_t {
  Plain = 0,    // few steps either way: paper, or the inside of a wide bar
  Upright = 1,  // steps across, few down: bars standing upright
  Lying = 2,    // steps down, few across: bars lying
  Busy = 3,     // steps both ways: print, texture, noise
};

// A cell holds an edge when its steps add up to at least this much (about two steps of 16 grey
// levels on each of its rows) ...
constexpr int kLeastCellSteps = kTileSize * 2 * 16;
// ... or to this many times what most cells of the picture hold, its noise.
constexpr int kStepsOverNoise = 3;
// Steps one way outweigh the other way this many times in a cell of bars.
constexpr int kDominance = 3;

// One row of tiles, measured.
struct TileRow {
  std::vector<std::uint16_t> pairAcross, pairDownInside;              // per pair of tiles
  std::vector<std::uint16_t> acrossInside, downInside, downIntoTop;  // per tile

  TileRowSteps steps() {
    return {pairAcross.data(), pairDownInside.data(), acrossInside.data(), downInside.data(), downIntoTop.data()};
  }
};

// Measures rows of tiles in any order; colour rows are converted once each while tile rows come
// one after another.
class TileRowMeasurer {
 public:
  TileRowMeasurer(GreyPixels& grey, MeasureTileRow measure)
      : grey_(grey), measure_(measure != nullptr ? measure : fastestTileRow()), columns_((grey.Width() + kTileSize - 1) / kTileSize) {
    if (!grey.IsDirect()) {
      converted_.resize(kSlots * static_cast<std::size_t>(grey.Width()));
      convertedRow_.fill(-1);
    }
  }

  int rows() const { return (grey_.Height() + kTileSize - 1) / kTileSize; }

  void measure(int tileRow, TileRow& out) {
    const int top = tileRow * kTileSize;
    TileRowSource source{{}, std::min(kTileSize, grey_.Height() - top), top > 0 ? rowAt(top - 1) : nullptr, grey_.Width()};
    for (int k = 0; k < source.count; ++k) source.rows[static_cast<std::size_t>(k)] = rowAt(top + k);
    const auto tiles = static_cast<std::size_t>(columns_);
    for (std::vector<std::uint16_t>* perPair : {&out.pairAcross, &out.pairDownInside}) perPair->resize((tiles + 1) / 2);
    for (std::vector<std::uint16_t>* perTile : {&out.acrossInside, &out.downInside, &out.downIntoTop}) perTile->resize(tiles);
    measure_(source, out.steps());
  }

 private:
  // A tile row's rows and the one above it.
  static constexpr std::size_t kSlots = kTileSize + 1;

  const std::uint8_t* rowAt(int y) {
    if (grey_.IsDirect()) return grey_.Row(y);
    const std::size_t slot = static_cast<std::size_t>(y) % kSlots;
    std::uint8_t* own = converted_.data() + slot * static_cast<std::size_t>(grey_.Width());
    if (convertedRow_[slot] != y) {
      grey_.RowPart(y, 0, grey_.Width(), own);
      convertedRow_[slot] = y;
    }
    return own;
  }

  GreyPixels& grey_;
  MeasureTileRow measure_;
  int columns_;
  std::vector<std::uint8_t> converted_;
  std::array<int, kSlots> convertedRow_{};
};

// The steps of the cells down the columns of two tile rows, one tile above the other (or the
// upper alone at the picture's bottom): what lies inside the two, the step between them too, but
// not the steps from either into its neighbours across, nor from the row above the pair.
void oneAboveTheOther(const TileRow& upper, const TileRow* lower, std::vector<std::uint16_t>& across,
                      std::vector<std::uint16_t>& down) {
  across.assign(upper.acrossInside.begin(), upper.acrossInside.end());
  down.assign(upper.downInside.begin(), upper.downInside.end());
  if (lower == nullptr) return;
  std::size_t c = 0;
#if defined(__SSE2__)
  const auto at = [](const std::vector<std::uint16_t>& values, std::size_t c) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values.data() + c));
  };
  for (; c + 8 <= across.size(); c += 8) {
    const __m128i sumAcross = _mm_add_epi16(at(across, c), at(lower->acrossInside, c));
    const __m128i sumDown = _mm_add_epi16(_mm_add_epi16(at(down, c), at(lower->downIntoTop, c)), at(lower->downInside, c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(across.data() + c), sumAcross);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(down.data() + c), sumDown);
  }
#endif
  for (; c < across.size(); ++c) {
    across[c] = static_cast<std::uint16_t>(across[c] + lower->acrossInside[c]);
    down[c] = static_cast<std::uint16_t>(down[c] + lower->downIntoTop[c] + lower->downInside[c]);
  }
}

// The steps that most cells hold the lesser way: the picture's noise, from every few tile rows,
// which tell it as well as all of them.
int noiseSteps(TileRowMeasurer& measurer) {
  constexpr int kBins = 1024;
  constexpr int kBinWidth = 8;
  constexpr int kRowStep = 8;
  std::array<std::uint32_t, kBins> histogram{};
  std::uint64_t count = 0;
  TileRow tiles;
  for (int row = kRowStep / 2; row < measurer.rows(); row += kRowStep) {
    measurer.measure(row, tiles);
    for (std::size_t c = 0; c < tiles.pairAcross.size(); ++c) {
      const int lesser = std::min(tiles.pairAcross[c], tiles.pairDownInside[c]);
      ++histogram[static_cast<std::size_t>(std::min(lesser / kBinWidth, kBins - 1))];
    }
    count += tiles.pairAcross.size();
  }
  std::uint64_t counted = 0;
  for (int bin = 0; bin < kBins; ++bin) {
    counted += histogram[static_cast<std::size_t>(bin)];
    if (2 * counted > count) return bin * kBinWidth + kBinWidth / 2;
  }
  return count == 0 ? 0 : kBins * kBinWidth;
}

// The kinds of the cells of one axis, line by line: cell `along` of line `line` at
// line * length + along.
struct CellGrid {
  Axis axis;
  int lines = 0;
  int length = 0;
  std::unique_ptr<CellKind[]> kinds;  // every cell is written before it is read
};

CellKind kindOf(int across, int down, int least) {
  if (across >= least && across >= kDominance * down) return CellKind::Upright;
  if (down >= least && down >= kDominance * across) return CellKind::Lying;
  if (across >= least || down >= least) return CellKind::Busy;
  return CellKind::Plain;
}

// Classifies one row of cells into out[0], out[stride], out[2 stride], ...
void classifyRow(const std::vector<std::uint16_t>& across, const std::vector<std::uint16_t>& down, int least,
                 CellKind* out, std::size_t stride) {
  std::size_t c = 0;
#if defined(__SSE2__)
  // Eight cells at a time in 16 bits: sums of two tiles, and twice them, stay below 32767.
  static_assert(static_cast<int>(CellKind::Upright) == 1 && static_cast<int>(CellKind::Lying) == 2 &&
                static_cast<int>(CellKind::Busy) == 3);
  const __m128i belowLeast = _mm_set1_epi16(static_cast<std::int16_t>(least - 1));
  for (; c + 8 <= across.size(); c += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(across.data() + c));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(down.data() + c));
    const __m128i aStrong = _mm_cmpgt_epi16(a, belowLeast);
    const __m128i dStrong = _mm_cmpgt_epi16(d, belowLeast);
    // a >= 2d is not 2d > a.
    const __m128i upright = _mm_andnot_si128(_mm_cmpgt_epi16(_mm_slli_epi16(d, 1), a), aStrong);
    const __m128i lying = _mm_andnot_si128(_mm_cmpgt_epi16(_mm_slli_epi16(a, 1), d), dStrong);
    const __m128i busy = _mm_or_si128(aStrong, dStrong);
    // Masks are -1 where set, so 3 busy - 2 upright - lying is 2 upright + lying - 3 busy in them.
    const __m128i marks = _mm_add_epi16(_mm_add_epi16(upright, upright), lying);
    const __m128i kind = _mm_sub_epi16(marks, _mm_add_epi16(_mm_add_epi16(busy, busy), busy));
    alignas(16) std::array<CellKind, 16> kinds;
    _mm_store_si128(reinterpret_cast<__m128i*>(kinds.data()), _mm_packus_epi16(kind, _mm_setzero_si128()));
    if (stride == 1) {
      std::copy(kinds.begin(), kinds.begin() + 8, out + c);
    } else {
      for (std::size_t k = 0; k < 8; ++k) out[(c + k) * stride] = kinds[k];
    }
  }
#endif
  for (; c < across.size(); ++c) out[c * stride] = kindOf(across[c], down[c], least);
}

struct CellGrids {
  CellGrid alongRows{Axis::Rows, 0, 0, nullptr};
  CellGrid downColumns{Axis::Columns, 0, 0, nullptr};
  int noise = 0;  // what most cells hold the lesser way
};

// Measures and classifies the whole picture, tile row by tile row: only two of them are held.
// Cells down the columns are written column by column, so that every line's cells lie in a row.
CellGrids classifyPicture(GreyPixels& grey, MeasureTileRow measure) {
  TileRowMeasurer measurer(grey, measure);
  const int noise = noiseSteps(measurer);
  const int least = std::max(kLeastCellSteps, kStepsOverNoise * noise);
  const int tileRows = measurer.rows();
  const int tileColumns = (grey.Width() + kTileSize - 1) / kTileSize;
  CellGrids grids;
  grids.noise = noise;
  CellGrid& alongRows = grids.alongRows;
  CellGrid& downColumns = grids.downColumns;
  alongRows.lines = tileRows;
  alongRows.length = (tileColumns + 1) / 2;
  downColumns.lines = tileColumns;
  downColumns.length = (tileRows + 1) / 2;
  alongRows.kinds = std::make_unique_for_overwrite<CellKind[]>(static_cast<std::size_t>(alongRows.lines) *
                                                                static_cast<std::size_t>(alongRows.length));
  downColumns.kinds = std::make_unique_for_overwrite<CellKind[]>(static_cast<std::size_t>(downColumns.lines) *
                                                                  static_cast<std::size_t>(downColumns.length));
  std::array<TileRow, 2> tiles;
  std::vector<std::uint16_t> across;
  std::vector<std::uint16_t> down;
  for (int row = 0; row < tileRows; ++row) {
    TileRow& current = tiles[static_cast<std::size_t>(row % 2)];
    measurer.measure(row, current);
    classifyRow(current.pairAcross, current.pairDownInside, least, alongRows.kinds.get() + static_cast<std::size_t>(row) * static_cast<std::size_t>(alongRows.length), 1);
    if (row % 2 == 1 || row + 1 == tileRows) {
      const bool paired = row % 2 == 1;
      oneAboveTheOther(paired ? tiles[0] : current, paired ? &current : nullptr, across, down);
      classifyRow(across, down, least, downColumns.kinds.get() + static_cast<std::size_t>(row / 2),
                  static_cast<std::size_t>(downColumns.length));
    }
  }
  return grids;
}

// ---- Runs and areas ----------------------------------------------------------------------------

// Plain cells a run may span between two cells of bars: the inside of a wide element of a large
// symbol. A quiet zone is wider than that wherever it matters.
constexpr int kLongestGap = 6;
// A run holds at least this many cells of bars over at least this many cells: the smallest
// symbol (three characters of 2-pixel elements) spans about 80 pixels.
constexpr int kLeastBarCells = 6;
constexpr int kLeastSpan = 8;

// Cells along `along`, lines of cells across `cross` (a run goes along one line).
struct Run {
  int line;
  int first, last;  // cells, inclusive
};

// A run being followed along one line.
class RunTracker {
 public:
  void step(CellKind kind, CellKind bars, int cell, int line, std::vector<Run>& runs) {
    if (kind == bars) {
      if (first_ < 0) first_ = cell;
      last_ = cell;
      ++barCells_;
    } else if (first_ >= 0 && (kind != CellKind::Plain || cell - last_ > kLongestGap)) {
      close(line, runs);
    }
  }
  bool isOpen() const { return first_ >= 0; }
  void close(int line, std::vector<Run>& runs) {
    if (first_ >= 0 && barCells_ >= kLeastBarCells && last_ - first_ + 1 >= kLeastSpan) runs.push_back({line, first_, last_});
    first_ = -1;
    barCells_ = 0;
  }

 private:
  int first_ = -1;
  int last_ = -1;
  int barCells_ = 0;
};

// The runs of every line, line by line and in order along each. Most cells are plain: between
// runs the next cell of bars is searched for, not walked to.
std::vector<Run> findRuns(const CellGrid& grid) {
  const CellKind bars = grid.axis == Axis::Rows ? CellKind::Upright : CellKind::Lying;
  std::vector<Run> runs;
  for (int line = 0; line < grid.lines; ++line) {
    const CellKind* kinds = grid.kinds.get() + static_cast<std::size_t>(line) * static_cast<std::size_t>(grid.length);
    RunTracker tracker;
    for (int cell = 0; cell < grid.length; ++cell) {
      if (!tracker.isOpen()) {
        const void* next = std::memchr(kinds + cell, static_cast<int>(bars), static_cast<std::size_t>(grid.length - cell));
        if (next == nullptr) break;
        cell = static_cast<int>(static_cast<const CellKind*>(next) - kinds);
      }
      tracker.step(kinds[cell], bars, cell, line, runs);
    }
    tracker.close(line, runs);
  }
  return runs;
}

// Joins runs on neighbouring lines that overlap into one area each: every run, then the union of
// the ones that touch, found through their representatives.
class RunGroups {
 public:
  explicit RunGroups(std::size_t count) : parent_(count) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
  std::size_t find(std::size_t run) {
    while (parent_[run] != run) run = parent_[run] = parent_[parent_[run]];
    return run;
  }
  void join(std::size_t a, std::size_t b) { parent_[find(a)] = find(b); }

 private:
  std::vector<std::size_t> parent_;
};

struct CellBox {
  int firstAlong, lastAlong, firstLine, lastLine;
};

std::vector<CellBox> joinRuns(const std::vector<Run>& runs) {
  RunGroups groups(runs.size());
  // Runs come line by line, each line's in order along it.
  std::size_t previousLine = 0;  // first run of the line before the current one
  std::size_t currentLine = 0;   // first run of the current line
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i > 0 && runs[i].line != runs[i - 1].line) {
      previousLine = runs[i - 1].line + 1 == runs[i].line ? currentLine : i;
      currentLine = i;
    }
    for (std::size_t j = previousLine; j < currentLine; ++j) {
      if (runs[j].first <= runs[i].last + 1 && runs[i].first <= runs[j].last + 1) groups.join(i, j);
    }
  }
  std::vector<CellBox> boxes;
  std::vector<std::size_t> boxOfGroup(runs.size(), SIZE_MAX);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::size_t& box = boxOfGroup[groups.find(i)];
    if (box == SIZE_MAX) {
      box = boxes.size();
      boxes.push_back({runs[i].first, runs[i].last, runs[i].line, runs[i].line});
    }
    CellBox& b = boxes[box];
    b.firstAlong = std::min(b.firstAlong, runs[i].first);
    b.lastAlong = std::max(b.lastAlong, runs[i].last);
    b.firstLine = std::min(b.firstLine, runs[i].line);
    b.lastLine = std::max(b.lastLine, runs[i].line);
  }
  return boxes;
}

// Pixels beyond the cells of bars that the scan lines take in along their way: the rest of the
// end characters' cells and their quiet zones.
int alongMargin(int spanPixels) { return std::max(3 * kCellLength, spanPixels / 4); }

CandidateArea areaOf(const CellBox& box, Axis axis, int width, int height) {
  const int alongLength = axis == Axis::Rows ? width : height;
  const int crossLength = axis == Axis::Rows ? height : width;
  const int margin = alongMargin((box.lastAlong - box.firstAlong + 1) * kCellLength);
  const int alongFirst = std::max(0, box.firstAlong * kCellLength - margin);
  const int alongEnd = std::min(alongLength, (box.lastAlong + 1) * kCellLength + margin);
  // One line more on either side: a line that the end of the bars crosses shows no cell of bars
  // but still reads, and bars 10 pixels tall must be read twice.
  const int crossFirst = std::max(0, (box.firstLine - 1) * kTileSize);
  const int crossEnd = std::min(crossLength, (box.lastLine + 2) * kTileSize);
  if (axis == Axis::Rows) return {axis, alongFirst, crossFirst, alongEnd, crossEnd};
  return {axis, crossFirst, alongFirst, crossEnd, alongEnd};
}

}  // namespace

CandidateAreas findCandidateAreas(GreyPixels& grey, MeasureTileRow measure) {
  CandidateAreas found;
  const CellGrids grids = classifyPicture(grey, measure);
  for (const CellGrid* grid : {&grids.alongRows, &grids.downColumns}) {
    for (const CellBox& box : joinRuns(findRuns(*grid))) found.areas.push_back(areaOf(box, grid->axis, grey.Width(), grey.Height()));
  }
  // A cell's lesser steps are 24 steps down between its rows (noise makes them the lesser ones).
  constexpr float kNoiseStepsPerCell = (kTileSize - 1) * kPairWidth;
  found.noiseStep = static_cast<float>(grids.noise) / kNoiseStepsPerCell;
  return found;
}

}  // namespace tallyread
