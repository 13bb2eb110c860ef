// SPDX-License-Identifier: Apache-2.0
// The edges along one scan line of the finder: where the line goes from light to dark or back,
// placed to a fraction of a pixel. Widths are then measured edge to edge, so uneven light, low
// contrast and blur that greys narrow spaces still give the right widths: nothing is held against
// a fixed threshold, only an edge's strength against the edges around it. Private to the library.
#ifndef TALLYREAD_LINE_EDGES_H
#define TALLYREAD_LINE_EDGES_H

#include <cstdint>
#include <span>
#include <vector>

namespace tallyread {

struct Edge {
  float position;  // along the line, in pixels: the edge between pixels i - 1 and i lies at i
  int strength;    // the change of brightness across it: below 0 from light to dark, above 0 back
};

// Each value of a scan line's profile is the sum of this many parallel pixels' greys (0 to 255
// each): summing neighbouring lines along the bars averages noise away.
inline constexpr int kLineDepth = 4;

// Finds the edges of profiles, one line after another, reusing its working storage.
class EdgeFinder {
 public:
  // Tells how noisy the picture is: the mean step from one pixel to the next that noise makes,
  // in grey levels. Steps of that size and a little more are no edges.
  void setNoise(float noiseStep);
  // Takes a line's profile: its runs of steps (ramps), each a candidate edge at the centre of
  // its steps, and the strongest one near each.
  void collect(std::span<const std::uint16_t> profile);
  // The edges whose change of brightness is at least sharePercent of the strongest within a few
  // characters' reach, strictly alternating between light-to-dark and dark-to-light, in order of
  // position. A strict share keeps noise on a bar or in a space from making edges; a lenient one
  // still sees a narrow element that heavy blur has left faint beside wide ones. `edges` is
  // cleared first. Returns whether any edge kept would fall below twice the share: only then
  // can a share twice as strict give other edges.
  bool edges(int sharePercent, std::vector<Edge>& edges) const;

 private:
  void measureNeighbourhoods();

  int stillStep_ = 0;
  std::vector<Edge> ramps_;
  std::vector<int> strongest_;
  std::vector<int> stretchStrongest_;
};

// Places edges more exactly, one at a time as a reader asks for them: where the profile crosses
// the level halfway between the paper and the ink around the edge. Blur spreads an edge's steps
// beyond a narrow element, so their centre drifts outward and narrow elements look wider than
// they are; where the profile crosses the middle level hardly moves as long as the element
// still reaches past it. Where it does not, the edge stays at the centre of its steps. Most
// edges of a line are never asked for: only those of characters worth reading.
class EdgePlacer {
 public:
  // Starts on a line; profile and edges must stay as they are while positions are asked for.
  void reset(std::span<const std::uint16_t> profile, std::span<const Edge> edges);
  // The placed position of edge k.
  float position(std::size_t k);

 private:
  struct Extreme {
    int value;
    std::size_t at;
  };
  static constexpr float kUnplaced = -1;
  static constexpr int kUnknown = -1;
  Extreme extreme(std::size_t element);

  std::span<const std::uint16_t> profile_;
  std::span<const Edge> edges_;
  std::vector<float> placed_;
  std::vector<Extreme> extremes_;
};

}  // namespace tallyread

#endif  // TALLYREAD_LINE_EDGES_H
