// SPDX-License-Identifier: Apache-2.0
// Timing two things against each other as the benchmarks do it: both run in every round, in turn,
// the one that goes first swapped every round, so that a machine that slows down slows both alike;
// medians, so that one spoilt round spoils no figure.
#ifndef TALLY_BENCH_ROUNDS_H
#define TALLY_BENCH_ROUNDS_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace tallybench {

// The middle value; the mean of the two middle ones for an even count; 0 for none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename Work>
double millisecondsOf(Work&& work) {
  const auto started = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

// The times of both sides, round by round, in milliseconds.
struct RoundTimes {
  std::vector<double> measured;
  std::vector<double> reference;

  // The median of the rounds' ratios, measured over reference.
  double medianRatio() const {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < measured.size() && i < reference.size(); ++i) ratios.push_back(measured[i] / reference[i]);
    return median(ratios);
  }
};

// One round per iteration of state.
template <typename Measured, typename Reference>
RoundTimes timeInTurns(benchmark::State& state, Measured&& measured, Reference&& reference) {
  RoundTimes times;
  for (auto _ : state) {
    if (times.measured.size() % 2 == 0) {
      times.measured.push_back(millisecondsOf(measured));
      times.reference.push_back(millisecondsOf(reference));
    } else {
      times.reference.push_back(millisecondsOf(reference));
      times.measured.push_back(millisecondsOf(measured));
    }
  }
  return times;
}

// The median over rounds of measured[i] / reference[i].
inline double medianRatio(const std::vector<double>& measured, const std::vector<double>& reference) {
  return RoundTimes{measured, reference}.medianRatio();
}

// Any number of sides, one round per iteration of state: each side runs once a round, and which
// goes first turns round by round. The times of each side, round by round, in milliseconds.
template <typename Side>
std::vector<std::vector<double>> timeSidesInTurns(benchmark::State& state, const std::vector<Side>& sides) {
  std::vector<std::vector<double>> times(sides.size());
  std::size_t round = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < sides.size(); ++k) {
      const std::size_t side = (round + k) % sides.size();
      times[side].push_back(millisecondsOf(sides[side]));
    }
    ++round;
  }
  return times;
}

}  // namespace tallybench

#endif  // TALLY_BENCH_ROUNDS_H
