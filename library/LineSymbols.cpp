// SPDX-License-Identifier: Apache-2.0
#include "LineSymbols.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>

#include "Code39Dll.h"

namespace tallyread {

namespace {

// Tolerances of a sound reading, as multiples of widths measured on the symbol itself.
struct Tolerances {
  float leastSeparation = 1.25f;  // the narrowest wide element over the widest narrow one
  float leastRatio = 1.5f;        // mean wide over mean narrow: printed 2 to 3, blur narrows it
  float mostRatio = 4.2f;
  float narrowSpread = 2.6f;      // widest narrow element over the narrowest one
  float wideSpread = 2.0f;        // the same for the wide elements
  float characterSpread = 0.25f;  // a character's width may differ from the start's by this share
  float narrowDrift = 0.35f;      // a character's narrow width from the symbol's mean so far
  float leastGap = 0.3f;          // the light gap between characters, in narrow widths
  float mostGap = 5.5f;
  float leastQuietZone = 4.0f;    // in narrow widths (symbols print 5 or more)
};
constexpr Tolerances kTolerances;

constexpr int kElements = 9;
constexpr int kEdgesPerCharacter = kElements + 1;
// From one character's first edge to the next one's: its elements and the gap after it.
constexpr int kCharacterStride = kEdgesPerCharacter;

// The edges of a line as one reading direction meets them: read backwards, the last edge comes
// first, positions count from the other end, and light-to-dark becomes dark-to-light.
class EdgeView {
 public:
  EdgeView(std::span<const Edge> edges, EdgePlacer& placer, float length, bool reversed)
      : edges_(edges), placer_(placer), length_(length), reversed_(reversed) {}

  std::size_t size() const { return edges_.size(); }
  // Whether edge k goes from light to dark: a bar begins there.
  bool beginsBar(std::size_t k) const { return (edges_[index(k)].strength < 0) != reversed_; }
  // Where edge k lies, roughly (the centre of its steps) and placed exactly.
  float rough(std::size_t k) const { return oriented(edges_[index(k)].position); }
  float at(std::size_t k) const { return oriented(placer_.position(index(k))); }
  float length() const { return length_; }
  bool reversed() const { return reversed_; }

 private:
  std::size_t index(std::size_t k) const { return reversed_ ? edges_.size() - 1 - k : k; }
  float oriented(float position) const { return reversed_ ? length_ - position : position; }

  std::span<const Edge> edges_;
  EdgePlacer& placer_;
  float length_;
  bool reversed_;
};

// The start character's wide elements, counted from 0: space 1, bars 3 and 4.
constexpr std::array<std::size_t, 3> kStartWide{1, 4, 6};

struct CharacterReading {
  char character;
  float narrow;  // mean width of its six narrow elements
  float width;   // of its nine elements
};

// Classifies the nine elements from edge `first` on: the three widest are wide, and the reading
// is refused where narrow and wide are not clearly apart.
std::optional<CharacterReading> readCharacter(const EdgeView& edges, std::size_t first) {
  std::array<float, kElements> widths;
  float previous = edges.at(first);
  for (std::size_t i = 0; i < kElements; ++i) {
    const float next = edges.at(first + i + 1);
    widths[i] = next - previous;
    previous = next;
  }
  std::array<float, kElements> sorted = widths;
  std::sort(sorted.begin(), sorted.end());
  const float widestNarrow = sorted[5];
  const float narrowestWide = sorted[6];
  if (narrowestWide < kTolerances.leastSeparation * widestNarrow) return std::nullopt;
  if (widestNarrow > kTolerances.narrowSpread * sorted[0] || sorted[8] > kTolerances.wideSpread * narrowestWide) {
    return std::nullopt;
  }
  const float narrow = std::accumulate(sorted.begin(), sorted.begin() + 6, 0.0f) / 6;
  const float wide = (sorted[6] + sorted[7] + sorted[8]) / 3;
  const float ratio = wide / narrow;
  if (ratio < kTolerances.leastRatio || ratio > kTolerances.mostRatio) return std::nullopt;
  const float split = (widestNarrow + narrowestWide) / 2;
  ElementKey key = 0;
  for (std::size_t i = 0; i < kElements; ++i) {
    if (widths[i] > split) key |= static_cast<ElementKey>(1u << i);
  }
  const char character = lookUpKey(key, Direction::Forward);
  if (character == kUnreadable) return std::nullopt;
  return CharacterReading{character, narrow, 6 * narrow + 3 * wide};
}

// Reads the symbols a line holds in one direction, appending each with the line's own positions.
class SymbolReader {
 public:
  SymbolReader(const EdgeView& edges, LineEnds ends, std::vector<LineSymbol>& out)
      : edges_(edges), ends_(ends), out_(out) {}

  // Reads every symbol; returns whether a start character with its quiet zone was seen at all.
  bool readAll() {
    std::size_t first = 0;
    while (first + kEdgesPerCharacter <= edges_.size()) {
      if (!edges_.beginsBar(first)) {
        ++first;
        continue;
      }
      first = mayStartHere(first) && roughlyStart(first) ? readFrom(first) : first + 2;
    }
    return sawStart_;
  }

 private:
  // Tries a symbol whose start character begins at edge `first`; returns where to look next.
  std::size_t readFrom(std::size_t first) {
    const std::optional<CharacterReading> start = readCharacter(edges_, first);
    if (!start || start->character != kStartStop || !quietBefore(first, start->narrow)) return first + 2;
    sawStart_ = true;
    std::string text;
    float narrowSum = start->narrow;
    int characters = 1;
    for (std::size_t at = first + kCharacterStride; at + kEdgesPerCharacter <= edges_.size(); at += kCharacterStride) {
      const float narrow = narrowSum / static_cast<float>(characters);
      const float gap = edges_.at(at) - edges_.at(at - 1);
      if (gap < kTolerances.leastGap * narrow || gap > kTolerances.mostGap * narrow) break;
      const std::optional<CharacterReading> next = readCharacter(edges_, at);
      if (!next || std::abs(next->width - start->width) > kTolerances.characterSpread * start->width ||
          std::abs(next->narrow - narrow) > kTolerances.narrowDrift * narrow) {
        break;
      }
      narrowSum += next->narrow;
      ++characters;
      if (next->character == kStartStop) {
        const std::size_t last = at + kElements;
        const float meanNarrow = narrowSum / static_cast<float>(characters);
        if (text.empty() || !quietAfter(last, meanNarrow)) break;
        emit(std::move(text), meanNarrow, first, last);
        return last + 1;
      }
      text.push_back(next->character);
    }
    return first + 2;
  }

  // Whether the light before edge `first` could be a start character's quiet zone at all, by the
  // rough positions: a character is at most 6 + 3 x mostRatio narrow widths wide. Most edges of a
  // line fail this, and cheaply.
  bool mayStartHere(std::size_t first) const {
    if (first == 0) return true;
    const float light = edges_.rough(first) - edges_.rough(first - 1);
    const float character = edges_.rough(first + kElements) - edges_.rough(first);
    return light * (6 + 3 * kTolerances.mostRatio) >= kTolerances.leastQuietZone * character;
  }

  // Whether the rough widths of the nine elements from edge `first` on have their three widest
  // where the start character has its wide elements. Blur moves rough edges but hardly reorders
  // widths, so this passes what the exact reading may take and stops nearly everything else.
  bool roughlyStart(std::size_t first) const {
    std::array<float, kElements> widths;
    for (std::size_t i = 0; i < kElements; ++i) widths[i] = edges_.rough(first + i + 1) - edges_.rough(first + i);
    float narrowest = widths[kStartWide[0]];
    for (const std::size_t wide : kStartWide) narrowest = std::min(narrowest, widths[wide]);
    for (std::size_t i = 0; i < kElements; ++i) {
      if (i != kStartWide[0] && i != kStartWide[1] && i != kStartWide[2] && widths[i] >= narrowest) return false;
    }
    return true;
  }

  bool quietBefore(std::size_t first, float narrow) const {
    if (first == 0) return ends_.beginsAtPictureEdge || edges_.at(0) >= kTolerances.leastQuietZone * narrow;
    return edges_.at(first) - edges_.at(first - 1) >= kTolerances.leastQuietZone * narrow;
  }

  bool quietAfter(std::size_t last, float narrow) const {
    if (last + 1 == edges_.size()) {
      return ends_.endsAtPictureEdge || edges_.length() - edges_.at(last) >= kTolerances.leastQuietZone * narrow;
    }
    return edges_.at(last + 1) - edges_.at(last) >= kTolerances.leastQuietZone * narrow;
  }

  void emit(std::string text, float narrow, std::size_t first, std::size_t last) {
    LineSymbol symbol{std::move(text), edges_.reversed(), narrow, {}};
    symbol.edges.reserve(last - first + 1);
    for (std::size_t i = first; i <= last; ++i) symbol.edges.push_back(edges_.at(i));
    if (edges_.reversed()) {
      // Back to the line's own positions and order.
      for (float& position : symbol.edges) position = edges_.length() - position;
      std::reverse(symbol.edges.begin(), symbol.edges.end());
    }
    out_.push_back(std::move(symbol));
  }

  const EdgeView& edges_;
  LineEnds ends_;
  std::vector<LineSymbol>& out_;
  bool sawStart_ = false;
};

}  // namespace

bool readLineSymbols(std::span<const std::uint16_t> profile, std::vector<Edge>& edges, LineEnds ends,
                     EdgePlacer& placer, std::vector<LineSymbol>& out) {
  const auto length = static_cast<float>(profile.size());
  // A bar cut by the picture's edge begins (or ends) there: the edge is its quiet zone.
  if (ends.beginsAtPictureEdge && !edges.empty() && edges.front().strength > 0) {
    edges.insert(edges.begin(), Edge{0, -edges.front().strength});
  }
  if (ends.endsAtPictureEdge && !edges.empty() && edges.back().strength < 0) {
    edges.push_back(Edge{length, -edges.back().strength});
  }
  placer.reset(profile, edges);
  const bool forward = SymbolReader(EdgeView(edges, placer, length, false), ends, out).readAll();
  const bool backward =
      SymbolReader(EdgeView(edges, placer, length, true), {ends.endsAtPictureEdge, ends.beginsAtPictureEdge}, out).readAll();
  return forward || backward;
}

}  // namespace tallyread
