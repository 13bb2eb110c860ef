// SPDX-License-Identifier: Apache-2.0
#include "LineEdges.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tallyread {

namespace {

// A change from one pixel to the next of at most this much (in profile units) belongs to no edge:
// it is noise, or light that changes slowly across the picture; more where noise is stronger
// (see EdgeFinder::collect).
constexpr int kLeastStillStep = 3 * kLineDepth;
// An edge changes the brightness by at least this much ...
constexpr int kLeastStrength = 10 * kLineDepth;
// ... and by at least a share of the strongest edge within kNearby pixels of it (see
// EdgeFinder::edges).
constexpr float kNearby = 40;
// Two edges of the same direction this close together are one edge that noise split.
constexpr float kSplitEdge = 2.5f;

// Runs of steps of one direction, each a candidate edge at the centre of its steps.
class RampCollector {
 public:
  explicit RampCollector(std::vector<Edge>& ramps) : ramps_(ramps) {}

  // Takes the step from pixel i - 1 to pixel i; steps must come in order, but still ones may be
  // left out.
  void step(std::size_t i, int step) {
    const int direction = step > 0 ? 1 : -1;
    if (direction != direction_ || i != last_ + 1) {
      close();
      direction_ = direction;
    }
    sum_ += step;
    moment_ += static_cast<long>(step) * static_cast<long>(i);
    last_ = i;
  }

  // A ramp weaker than any edge can be is no candidate: noise makes many.
  void close() {
    if (sum_ >= kLeastStrength || sum_ <= -kLeastStrength) {
      ramps_.push_back({static_cast<float>(moment_) / static_cast<float>(sum_), static_cast<int>(sum_)});
    }
    sum_ = 0;
    moment_ = 0;
    direction_ = 0;
  }

 private:
  std::vector<Edge>& ramps_;
  int direction_ = 0;
  std::size_t last_ = 0;
  long sum_ = 0;
  long moment_ = 0;
};

void collectRamps(std::span<const std::uint16_t> profile, int stillStep, std::vector<Edge>& ramps) {
  RampCollector collector(ramps);
  const std::uint16_t* values = profile.data();
  std::size_t i = 1;
#if defined(__SSE2__)
  // Sixteen steps at a time: most of a line is paper or the inside of something, and its still
  // steps are passed over by the mask of the moving ones.
  const __m128i still = _mm_set1_epi16(static_cast<std::int16_t>(stillStep));
  const __m128i negativeStill = _mm_set1_epi16(static_cast<std::int16_t>(-stillStep));
  const auto movingMask = [&](std::size_t at) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + at));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + at - 1));
    const __m128i steps = _mm_sub_epi16(here, before);
    return _mm_or_si128(_mm_cmpgt_epi16(steps, still), _mm_cmplt_epi16(steps, negativeStill));
  };
  for (; i + 16 <= profile.size(); i += 16) {
    unsigned moving = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(movingMask(i), movingMask(i + 8))));
    while (moving != 0) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(moving));
      moving &= moving - 1;
      collector.step(at, int{values[at]} - int{values[at - 1]});
    }
  }
#endif
  for (; i < profile.size(); ++i) {
    const int step = int{values[i]} - int{values[i - 1]};
    if (step > stillStep || step < -stillStep) collector.step(i, step);
  }
  collector.close();
}


// Makes the edges alternate: of two neighbours of one direction, one split by noise becomes one
// edge, and otherwise the stronger stays.
void alternate(std::vector<Edge>& edges) {
  std::size_t kept = 0;
  for (const Edge& edge : edges) {
    if (kept > 0 && (edges[kept - 1].strength < 0) == (edge.strength < 0)) {
      Edge& last = edges[kept - 1];
      if (edge.position - last.position <= kSplitEdge) {
        const float total = static_cast<float>(last.strength + edge.strength);
        last.position = (last.position * static_cast<float>(last.strength) +
                         edge.position * static_cast<float>(edge.strength)) / total;
        last.strength += edge.strength;
      } else if (std::abs(edge.strength) > std::abs(last.strength)) {
        last = edge;
      }
      continue;
    }
    edges[kept++] = edge;
  }
  edges.resize(kept);
}

// Elements on either side of an edge whose extremes set the level it is placed at.
constexpr int kLevelReach = 9;

}  // namespace

// The strongest ramp near each: the strongest of its stretch of kNearby pixels and of the two
// stretches beside it, so a ramp is held against those within kNearby to twice that on either side.
void EdgeFinder::measureNeighbourhoods() {
  strongest_.resize(ramps_.size());
  stretchStrongest_.clear();
  for (const Edge& ramp : ramps_) {
    const auto stretch = static_cast<std::size_t>(ramp.position / kNearby);
    if (stretch >= stretchStrongest_.size()) stretchStrongest_.resize(stretch + 1, 0);
    stretchStrongest_[stretch] = std::max(stretchStrongest_[stretch], std::abs(ramp.strength));
  }
  for (std::size_t i = 0; i < ramps_.size(); ++i) {
    const auto stretch = static_cast<std::size_t>(ramps_[i].position / kNearby);
    int strongest = stretchStrongest_[stretch];
    if (stretch > 0) strongest = std::max(strongest, stretchStrongest_[stretch - 1]);
    if (stretch + 1 < stretchStrongest_.size()) strongest = std::max(strongest, stretchStrongest_[stretch + 1]);
    strongest_[i] = strongest;
  }
}

void EdgePlacer::reset(std::span<const std::uint16_t> profile, std::span<const Edge> edges) {
  profile_ = profile;
  edges_ = edges;
  placed_.assign(edges.size(), kUnplaced);
  extremes_.assign(edges.size() + 1, Extreme{kUnknown, 0});
}

// Element e lies between edges e - 1 and e (element 0 before the first edge, the last after the
// last one); it is light when the edge after it goes from light to dark. Its darkest (or
// lightest) value of the profile, and where that is.
EdgePlacer::Extreme EdgePlacer::extreme(std::size_t element) {
  Extreme& extreme = extremes_[element];
  if (extreme.value != kUnknown) return extreme;
  const float from = element == 0 ? 0.0f : edges_[element - 1].position;
  const float to = element == edges_.size() ? static_cast<float>(profile_.size()) : edges_[element].position;
  const bool light = element < edges_.size() ? edges_[element].strength < 0 : edges_[element - 1].strength > 0;
  const std::size_t first = std::min(profile_.size() - 1, static_cast<std::size_t>(std::max(0.0f, std::floor(from))));
  const std::size_t end =
      std::max(first + 1, std::min(profile_.size(), static_cast<std::size_t>(std::max(0.0f, std::ceil(to)))));
  extreme = {profile_[first], first};
  for (std::size_t i = first; i < end; ++i) {
    if (light ? profile_[i] > extreme.value : profile_[i] < extreme.value) extreme = {profile_[i], i};
  }
  return extreme;
}

float EdgePlacer::position(std::size_t k) {
  float& placed = placed_[k];
  if (placed != kUnplaced) return placed;
  placed = edges_[k].position;
  const bool fallingEdge = edges_[k].strength < 0;
  int paper = 0;
  int ink = INT32_MAX;
  const std::size_t elements = edges_.size() + 1;
  const std::size_t first = k + 1 > kLevelReach ? k + 1 - kLevelReach : 0;
  const std::size_t last = std::min(elements - 1, k + kLevelReach);
  for (std::size_t e = first; e <= last; ++e) {
    // Element k + 1 is dark after a falling edge; elements alternate.
    const bool light = ((e + k) % 2 == 0) == fallingEdge;
    const int value = extreme(e).value;
    if (light) {
      paper = std::max(paper, value);
    } else {
      ink = std::min(ink, value);
    }
  }
  const float level = static_cast<float>(paper + ink) / 2;
  // The crossing between the extremes of the two elements the edge parts.
  const std::size_t to = extreme(k + 1).at;
  for (std::size_t i = extreme(k).at; i < to; ++i) {
    const float before = profile_[i];
    const float after = profile_[i + 1];
    if ((before - level) * (after - level) <= 0 && before != after) {
      placed = static_cast<float>(i) + 0.5f + (level - before) / (after - before);
      break;
    }
  }
  return placed;
}

void EdgeFinder::setNoise(float noiseStep) {
  // The profile sums kLineDepth rows, whose noise adds up as the square root of their number;
  // steps of noise stay below about twice their mean.
  const float profileNoise = noiseStep * std::sqrt(static_cast<float>(kLineDepth));
  stillStep_ = std::max(kLeastStillStep, static_cast<int>(std::lround(2 * profileNoise)));
}

void EdgeFinder::collect(std::span<const std::uint16_t> profile) {
  ramps_.clear();
  collectRamps(profile, stillStep_, ramps_);
  measureNeighbourhoods();
}

bool EdgeFinder::edges(int sharePercent, std::vector<Edge>& edges) const {
  edges.clear();
  bool faint = false;  // an edge kept here that twice the share would drop
  for (std::size_t i = 0; i < ramps_.size(); ++i) {
    const int strength = std::abs(ramps_[i].strength);
    if (strength < kLeastStrength || 100 * strength < sharePercent * strongest_[i]) continue;
    edges.push_back(ramps_[i]);
    faint = faint || 100 * strength < 2 * sharePercent * strongest_[i];
  }
  alternate(edges);
  return faint;
}

}  // namespace tallyread
