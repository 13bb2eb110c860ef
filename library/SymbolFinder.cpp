// SPDX-License-Identifier: Apache-2.0
#include "SymbolFinder.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <numeric>
#include <tuple>
#include <optional>
#include <utility>

#include "CandidateAreas.h"
#include "GreyPixels.h"
#include "LineEdges.h"
#include "LineProfiles.h"
#include "LineSymbols.h"
#include "SymbolText.h"

namespace tallyread {

namespace {

// Scan lines lie this many pixels apart, each the sum of that many parallel lines.
constexpr int kLineSpacing = kLineDepth;

// One symbol as one scan line read it, in picture coordinates.
struct Observation {
  Axis axis;
  bool reversed;
  std::string text;
  float cross;               // the line's centre across its direction: y for rows, x for columns
  float narrow;
  std::vector<float> edges;  // along the line: x for rows, y for columns, increasing

  float first() const { return edges.front(); }
  float last() const { return edges.back(); }
  int orientation() const {
    if (axis == Axis::Rows) return reversed ? 180 : 0;
    return reversed ? 90 : 270;
  }
};

// ---- Reading the scan lines of the candidate areas ---------------------------------------------

// Shares of the strongest nearby edge that an edge must reach, in percent (see EdgeFinder).
constexpr int kStrictShare = 22;
constexpr int kLenientShare = 11;
// Lines of an area read first, to see whether any holds a start character: 16 pixels apart, so
// that bars 16 pixels tall or more always meet one of them (shorter ones make areas of few
// lines, which are read whole).
constexpr int kProbeStep = 4;

class LineScanner {
 public:
  LineScanner(GreyPixels& grey, float noiseStep, std::vector<Observation>& out) : grey_(grey), profiles_(grey), out_(out) {
    edgeFinder_.setNoise(noiseStep);
  }

  void scan(const CandidateArea& area) {
    if (area.axis == Axis::Rows) {
      scanRows(area);
    } else {
      scanColumns(area);
    }
  }

 private:
  void scanRows(const CandidateArea& area) {
    const LineEnds ends{area.left == 0, area.right == grey_.Width()};
    const int lines = (area.bottom - area.top + kLineSpacing - 1) / kLineSpacing;
    scanProbingFirst(lines, [](std::span<const int>) {}, [&](int line, std::size_t) {
      const int top = area.top + line * kLineSpacing;
      const int rows = std::min(kLineDepth, grey_.Height() - top);
      return readLine(profiles_.alongRows(top, area.left, area.right), Axis::Rows,
                      static_cast<float>(top) + static_cast<float>(rows) / 2, static_cast<float>(area.left), ends);
    });
  }

  void scanColumns(const CandidateArea& area) {
    const LineEnds ends{area.top == 0, area.bottom == grey_.Height()};
    const int lines = (area.right - area.left + kLineSpacing - 1) / kLineSpacing;
    // The lines of a pass are summed together, in one pass over the area's rows.
    const auto prepare = [&](std::span<const int> toRead) { profiles_.downColumns(area, toRead); };
    scanProbingFirst(lines, prepare, [&](int line, std::size_t prepared) {
      const int left = area.left + line * kLineSpacing;
      const int columns = std::min(kLineDepth, area.right - left);
      return readLine(profiles_.preparedColumn(prepared), Axis::Columns,
                      static_cast<float>(left) + static_cast<float>(columns) / 2, static_cast<float>(area.top), ends);
    });
  }

  // Reads every kProbeStep-th line of an area first, and the rest only where one of them holds a
  // start character: every line across a symbol does, and most areas that print or texture
  // make hold none. `prepare(lines)` is told the lines of each pass before `read(line, k)` reads
  // the k-th of them and tells whether it held a start character.
  template <class Prepare, class ReadLine>
  void scanProbingFirst(int lines, Prepare prepare, ReadLine read) {
    const bool probe = lines > kProbeStep;
    passLines_.clear();
    for (int line = 0; line < lines; ++line) {
      if (!probe || line % kProbeStep == kProbeStep / 2) passLines_.push_back(line);
    }
    bool started = readPass(prepare, read);
    if (!probe || !started) return;
    passLines_.clear();
    for (int line = 0; line < lines; ++line) {
      if (line % kProbeStep != kProbeStep / 2) passLines_.push_back(line);
    }
    readPass(prepare, read);
  }

  template <class Prepare, class ReadLine>
  bool readPass(Prepare prepare, ReadLine read) {
    prepare(std::span<const int>(passLines_));
    bool started = false;
    for (std::size_t k = 0; k < passLines_.size(); ++k) started = read(passLines_[k], k) || started;
    return started;
  }

  bool readLine(std::span<const std::uint16_t> profile, Axis axis, float cross, float offset, LineEnds ends) {
    edgeFinder_.collect(profile);
    symbols_.clear();
    // Strictly, and where that reads nothing, leniently too if that keeps faint edges the strict
    // reading left out.
    edgeFinder_.edges(kStrictShare, edges_);
    bool started = readLineSymbols(profile, edges_, ends, placer_, symbols_);
    if (symbols_.empty() && edgeFinder_.edges(kLenientShare, edges_)) {
      started = readLineSymbols(profile, edges_, ends, placer_, symbols_) || started;
    }
    for (LineSymbol& symbol : symbols_) {
      for (float& edge : symbol.edges) edge += offset;
      out_.push_back({axis, symbol.reversed, std::move(symbol.text), cross, symbol.narrow, std::move(symbol.edges)});
    }
    return started;
  }

  GreyPixels& grey_;
  LineProfiles profiles_;
  std::vector<Observation>& out_;
  EdgeFinder edgeFinder_;
  std::vector<Edge> edges_;
  EdgePlacer placer_;
  std::vector<LineSymbol> symbols_;
  std::vector<int> passLines_;
};

// ---- Joining the lines that read one symbol ----------------------------------------------------

// Lines of one symbol lie at most this far apart (a few lines may fail in between).
constexpr float kLargestLineGap = 4 * kLineSpacing;

struct Sighting {
  std::vector<const Observation*> lines;  // by increasing cross
  float crossFirst, crossLast;
  float alongFirst, alongLast;  // the widest the lines saw

  const Observation& front() const { return *lines.front(); }
  int distinctLines() const {
    int count = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) count += i == 0 || lines[i]->cross != lines[i - 1]->cross;
    return count;
  }
};

bool alongOverlap(const Observation& a, float first, float last) { return a.first() < last && first < a.last(); }

std::vector<Sighting> joinLines(const std::vector<Observation>& observations) {
  std::vector<const Observation*> sorted;
  for (const Observation& observation : observations) sorted.push_back(&observation);
  std::sort(sorted.begin(), sorted.end(), [](const Observation* a, const Observation* b) {
    return std::make_tuple(a->orientation(), a->cross, a->first()) < std::make_tuple(b->orientation(), b->cross, b->first());
  });
  std::vector<Sighting> sightings;
  for (const Observation* observation : sorted) {
    Sighting* joined = nullptr;
    for (Sighting& sighting : sightings) {
      const Observation& last = *sighting.lines.back();
      if (last.orientation() == observation->orientation() && last.text == observation->text &&
          observation->cross - sighting.crossLast <= kLargestLineGap &&
          alongOverlap(*observation, sighting.alongFirst, sighting.alongLast)) {
        joined = &sighting;
        break;
      }
    }
    if (joined == nullptr) {
      sightings.push_back({{observation}, observation->cross, observation->cross, observation->first(), observation->last()});
      continue;
    }
    joined->lines.push_back(observation);
    joined->crossLast = observation->cross;
    joined->alongFirst = std::min(joined->alongFirst, observation->first());
    joined->alongLast = std::max(joined->alongLast, observation->last());
  }
  return sightings;
}

// ---- How far the bars reach --------------------------------------------------------------------

// The along position of an edge as a straight function of cross, fitted over the lines.
struct EdgeTrack {
  float at;     // along position at cross = reference
  float slope;  // change of along per pixel of cross
  float reference;
  float along(float cross) const { return at + slope * (cross - reference); }
};

EdgeTrack fitTrack(const Sighting& sighting, bool lastEdge) {
  float sumCross = 0;
  float sumAlong = 0;
  for (const Observation* line : sighting.lines) {
    sumCross += line->cross;
    sumAlong += lastEdge ? line->last() : line->first();
  }
  const auto count = static_cast<float>(sighting.lines.size());
  const float meanCross = sumCross / count;
  const float meanAlong = sumAlong / count;
  float covariance = 0;
  float variance = 0;
  for (const Observation* line : sighting.lines) {
    const float dc = line->cross - meanCross;
    covariance += dc * ((lastEdge ? line->last() : line->first()) - meanAlong);
    variance += dc * dc;
  }
  // Bars turned more than a few degrees are not read, so a wild slope is noise.
  const float slope = variance > 0 ? std::clamp(covariance / variance, -0.15f, 0.15f) : 0.0f;
  return {meanAlong, slope, meanCross};
}

// Rows (or columns) beyond the outermost line that read the symbol, probed one at a time: a row
// still crosses the bars while most bars of the end character are dark there, and its widest
// space and the quiet zone beside it (where that is in the picture) are light.
class BarReach {
 public:
  BarReach(GreyPixels& grey, const Observation& line, const EdgeTrack& track, bool atLastEdge)
      : grey_(grey), axis_(line.axis), track_(track) {
    // The end character's bars and its widest space (every character has a wide one), as
    // offsets from the end edge, and a point of the quiet zone beyond it where that is inside the
    // picture. Elements alternate from a bar, in the line's order, at either end.
    const std::size_t first = atLastEdge ? line.edges.size() - kEndEdges : 0;
    const float endEdge = atLastEdge ? line.last() : line.first();
    float widestSpace = 0;
    for (std::size_t element = 0; element + 1 < kEndEdges; ++element) {
      const float from = line.edges[first + element];
      const float to = line.edges[first + element + 1];
      const float centre = (from + to) / 2 - endEdge;
      if (element % 2 == 0) {
        barOffsets_[element / 2] = centre;
      } else if (to - from > widestSpace) {
        widestSpace = to - from;
        spaceOffset_ = centre;
      }
    }
    quietOffset_ = (atLastEdge ? 2.0f : -2.0f) * line.narrow;
    // The levels to tell bars from paper by: those of the line's own row where they differ most.
    const int firstRow = static_cast<int>(std::floor(line.cross - static_cast<float>(kLineDepth) / 2));
    const int crossLimit = axis_ == Axis::Rows ? grey_.Height() : grey_.Width();
    for (int cross = std::max(firstRow, 0); cross < std::min(firstRow + kLineDepth, crossLimit); ++cross) {
      const int dark = meanBarGrey(cross);
      const int light = std::min(greyInside(spaceOffset_, cross, 0), greyAt(quietOffset_, cross).value_or(255));
      if (light - dark > light_ - dark_) {
        dark_ = dark;
        light_ = light;
      }
    }
  }

  // The outermost row or column, from `from` in steps of `step`, that still crosses the bars.
  // `from` is the middle of a line that read the symbol; the rows it sums may stick out. Nothing
  // when none of them is seen to cross the bars: the probe cannot tell bars from paper there.
  std::optional<int> reach(int from, int step, int limit) const {
    int reached = from;
    int back = 0;
    for (; back < kLineDepth && !crossesBars(reached); ++back) reached -= step;
    if (back == kLineDepth) return std::nullopt;
    int misses = 0;
    for (int cross = reached + step; cross >= 0 && cross < limit && misses < 2; cross += step) {
      if (crossesBars(cross)) {
        reached = cross;
        misses = 0;
      } else {
        ++misses;
      }
    }
    return reached;
  }

 private:
  static constexpr std::size_t kEndEdges = 10;  // a character's

  // The grey at an offset from the end edge on row (column) `cross`; nothing beyond the picture.
  // The probe steps back past the line it starts from, so `cross` too may lie outside.
  std::optional<int> greyAt(float offset, int cross) const {
    const int crossLimit = axis_ == Axis::Rows ? grey_.Height() : grey_.Width();
    if (cross < 0 || cross >= crossLimit) return std::nullopt;
    const float along = track_.along(static_cast<float>(cross) + 0.5f) + offset;
    const int alongLimit = axis_ == Axis::Rows ? grey_.Width() : grey_.Height();
    // Compared as a float first: a steep track can put `along` beyond what an int holds.
    if (!(along >= 0.0f && along < static_cast<float>(alongLimit))) return std::nullopt;
    const int alongPixel = static_cast<int>(along);
    if (alongPixel >= alongLimit) return std::nullopt;
    return axis_ == Axis::Rows ? grey_.At(alongPixel, cross) : grey_.At(cross, alongPixel);
  }
  // Bars and spaces lie inside the picture where the line read them; off it, a row that runs
  // out of the picture reads nothing.
  int greyInside(float offset, int cross, int outside) const { return greyAt(offset, cross).value_or(outside); }
  int meanBarGrey(int cross) const {
    int sum = 0;
    for (const float offset : barOffsets_) sum += greyInside(offset, cross, 255);
    return sum / 5;
  }
  bool crossesBars(int cross) const {
    const int middle = (dark_ + light_) / 2;
    if (light_ - dark_ < 8 || greyInside(spaceOffset_, cross, 0) <= middle) return false;
    if (const std::optional<int> quiet = greyAt(quietOffset_, cross); quiet && *quiet <= middle) return false;
    int darkBars = 0;
    for (const float offset : barOffsets_) darkBars += greyInside(offset, cross, 255) < middle;
    return darkBars >= 4;
  }

  GreyPixels& grey_;
  Axis axis_;
  EdgeTrack track_;
  std::array<float, 5> barOffsets_{};
  float spaceOffset_ = 0;
  float quietOffset_ = 0;
  int dark_ = 255;
  int light_ = 0;
};

// A symbol whose bars are this tall or more must be read by two lines.
constexpr int kTallBars = 10;

struct Box {
  float left, top, right, bottom;
  bool overlaps(const Box& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
  // Whether the boxes overlap or lie within a line's width of each other.
  bool meets(const Box& other) const {
    constexpr auto kSlack = static_cast<float>(kLineSpacing);
    return left <= other.right + kSlack && other.left <= right + kSlack && top <= other.bottom + kSlack &&
           other.top <= bottom + kSlack;
  }
};

struct Placed {
  FoundSymbol symbol;
  int barHeight;
  Box footprint;  // the corners' bounding box
};

PicturePoint pointOf(Axis axis, float along, float cross) {
  return axis == Axis::Rows ? PicturePoint{along, cross} : PicturePoint{cross, along};
}

Placed place(GreyPixels& grey, const Sighting& sighting) {
  const Observation& first = *sighting.lines.front();
  const Observation& last = *sighting.lines.back();
  const Axis axis = first.axis;
  const int crossLimit = axis == Axis::Rows ? grey.Height() : grey.Width();
  // Each end of the symbol reaches as far as its own bars do.
  struct End {
    EdgeTrack track;
    int low, high;  // rows (columns) crossed, inclusive
  };
  std::array<End, 2> ends;  // at the lines' first edge, at their last edge
  bool probed = true;
  for (int which = 0; which < 2; ++which) {
    const bool atLast = which == 1;
    const EdgeTrack track = fitTrack(sighting, atLast);
    const int lowLine = static_cast<int>(std::floor(first.cross));
    const int highLine = static_cast<int>(std::floor(last.cross));
    const std::optional<int> low = BarReach(grey, first, track, atLast).reach(lowLine, -1, crossLimit);
    const std::optional<int> high = BarReach(grey, last, track, atLast).reach(highLine, 1, crossLimit);
    probed = probed && low && high;
    // Where the probe cannot tell, the rows the lines summed bound the symbol.
    ends[static_cast<std::size_t>(which)] = {track, low.value_or(lowLine - kLineDepth / 2),
                                              high.value_or(highLine + kLineDepth / 2 - 1)};
  }
  // The start character is at the lines' first edge unless they crossed the symbol from its stop.
  const End& start = ends[first.reversed ? 1 : 0];
  const End& stop = ends[first.reversed ? 0 : 1];
  const int orientation = first.orientation();
  // The side that is up once the picture is turned to read the symbol: low cross for 0 and 90.
  const bool upIsLow = orientation == 0 || orientation == 90;
  const auto upCross = [&](const End& end) { return static_cast<float>(upIsLow ? end.low : end.high + 1); };
  const auto downCross = [&](const End& end) { return static_cast<float>(upIsLow ? end.high + 1 : end.low); };
  const auto corner = [&](const End& end, float cross) { return pointOf(axis, end.track.along(cross), cross); };
  FoundSymbol symbol;
  symbol.text = first.text;
  symbol.orientation = orientation;
  symbol.corners = {corner(start, upCross(start)), corner(stop, upCross(stop)), corner(stop, downCross(stop)),
                    corner(start, downCross(start))};
  symbol.lines = sighting.distinctLines();
  // Bars whose reach is unknown count as tall: they need two lines.
  const int height = probed ? std::max(start.high - start.low, stop.high - stop.low) + 1 : kTallBars;
  Box footprint{symbol.corners[0].x, symbol.corners[0].y, symbol.corners[0].x, symbol.corners[0].y};
  for (const PicturePoint& point : symbol.corners) {
    footprint = {std::min(footprint.left, point.x), std::min(footprint.top, point.y), std::max(footprint.right, point.x),
                 std::max(footprint.bottom, point.y)};
  }
  return {std::move(symbol), height, footprint};
}

// Lines of one symbol that lie far apart (where a stain or glare kept the lines between from
// reading) make two sightings at first; once their bars' reach is known, they meet.
void joinSightingsThatMeet(GreyPixels& grey, std::vector<Sighting>& sightings, std::vector<Placed>& placed) {
  for (std::size_t i = 0; i < sightings.size(); ++i) {
    for (std::size_t j = i + 1; j < sightings.size(); ++j) {
      const Observation& a = sightings[i].front();
      const Observation& b = sightings[j].front();
      if (a.orientation() != b.orientation() || a.text != b.text ||
          !placed[i].footprint.meets(placed[j].footprint)) {
        continue;
      }
      std::vector<const Observation*>& lines = sightings[i].lines;
      lines.insert(lines.end(), sightings[j].lines.begin(), sightings[j].lines.end());
      std::sort(lines.begin(), lines.end(), [](const Observation* x, const Observation* y) { return x->cross < y->cross; });
      sightings.erase(sightings.begin() + static_cast<std::ptrdiff_t>(j));
      placed.erase(placed.begin() + static_cast<std::ptrdiff_t>(j));
      placed[i] = place(grey, sightings[i]);
      j = i;  // the grown one may meet sightings it passed before
    }
  }
}

// Where lines over one place disagree on the text, the reading that far more lines agree on
// stands and the others go; where none clearly wins, none is reported: a wrong text is worse
// than none.
constexpr int kClearMajority = 3;

std::vector<bool> settleDisagreements(const std::vector<Placed>& placed) {
  std::vector<bool> keep(placed.size(), true);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    for (std::size_t j = 0; j < placed.size(); ++j) {
      const FoundSymbol& a = placed[i].symbol;
      const FoundSymbol& b = placed[j].symbol;
      if (i == j || a.text == b.text || a.orientation % 180 != b.orientation % 180 ||
          !placed[i].footprint.overlaps(placed[j].footprint)) {
        continue;
      }
      if (a.lines < kClearMajority * b.lines) keep[i] = false;
    }
  }
  return keep;
}

// ---- Options and order -------------------------------------------------------------------------

std::optional<std::string> applyOptions(std::string printed, const FindSettings& settings) {
  std::optional<std::string> text = std::move(printed);
  if (settings.checkDigit) text = withoutCheckCharacter(*text);
  if (text && settings.fullAscii) text = fullAsciiText(*text);
  if (text && text->empty()) return std::nullopt;
  return text;
}

struct Extent {
  float centreX, centreY, height;
};

Extent extentOf(const FoundSymbol& symbol) {
  float sumX = 0;
  float sumY = 0;
  float top = symbol.corners[0].y;
  float bottom = top;
  for (const PicturePoint& point : symbol.corners) {
    sumX += point.x;
    sumY += point.y;
    top = std::min(top, point.y);
    bottom = std::max(bottom, point.y);
  }
  return {sumX / 4, sumY / 4, bottom - top};
}

// Page order: lines of symbols from the top, each from the left; a symbol is on the line of the
// first symbol above it whose centre lies within half the smaller one's height of its own.
void sortInPageOrder(std::vector<FoundSymbol>& symbols) {
  std::vector<std::pair<Extent, FoundSymbol>> placed;
  for (FoundSymbol& symbol : symbols) placed.emplace_back(extentOf(symbol), std::move(symbol));
  std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
    return std::make_pair(a.first.centreY, a.first.centreX) < std::make_pair(b.first.centreY, b.first.centreX);
  });
  std::vector<std::size_t> lineOf(placed.size());
  float lineCentre = 0;
  float lineHeight = 0;
  std::size_t line = 0;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Extent& extent = placed[i].first;
    if (i == 0 || extent.centreY - lineCentre >= std::min(lineHeight, extent.height) / 2) {
      line = i;
      lineCentre = extent.centreY;
      lineHeight = extent.height;
    }
    lineOf[i] = line;
  }
  std::vector<std::size_t> order(placed.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::make_pair(lineOf[a], placed[a].first.centreX) < std::make_pair(lineOf[b], placed[b].first.centreX);
  });
  symbols.clear();
  for (const std::size_t i : order) symbols.push_back(std::move(placed[i].second));
}

}  // namespace

std::vector<FoundSymbol> findSymbols(const PixelRows& rows, const FindSettings& settings) {
  if (rows.width == 0 || rows.height == 0) return {};
  GreyPixels grey(rows);
  std::vector<Observation> observations;
  const CandidateAreas candidates = findCandidateAreas(grey);
  LineScanner scanner(grey, candidates.noiseStep, observations);
  for (const CandidateArea& area : candidates.areas) scanner.scan(area);

  std::vector<FoundSymbol> found;
  std::vector<Sighting> sightings = joinLines(observations);
  std::vector<Placed> placed;
  for (const Sighting& sighting : sightings) placed.push_back(place(grey, sighting));
  joinSightingsThatMeet(grey, sightings, placed);
  const std::vector<bool> keep = settleDisagreements(placed);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (!keep[i] || (placed[i].symbol.lines < 2 && placed[i].barHeight >= kTallBars)) continue;
    std::optional<std::string> text = applyOptions(std::move(placed[i].symbol.text), settings);
    if (!text) continue;
    placed[i].symbol.text = std::move(*text);
    found.push_back(std::move(placed[i].symbol));
  }
  sortInPageOrder(found);
  return found;
}

}  // namespace tallyread
