// SPDX-License-Identifier: Apache-2.0
// What findImage39Codes reports, copied out of the library's array into values a test can keep
// and compare.
#ifndef TALLY_TESTS_FIND_RESULTS_H
#define TALLY_TESTS_FIND_RESULTS_H

#include <array>
#include <string>
#include <vector>

#include "Tallyread.h"

namespace tallytest {

struct FoundPoint {
  float x, y;

  bool operator==(const FoundPoint&) const = default;
};

struct Found {
  std::string text;
  int orientation;
  bool mirrored;
  std::array<FoundPoint, 4> corners;
  int lines;

  bool operator==(const Found&) const = default;
};

inline Found copied(const TallyreadSymbol& symbol) {
  Found found{std::string(symbol.text, static_cast<std::size_t>(symbol.length)), symbol.orientation,
              symbol.mirrored != 0, {}, symbol.lines};
  for (std::size_t corner = 0; corner < 4; ++corner) found.corners[corner] = {symbol.corners[corner][0], symbol.corners[corner][1]};
  return found;
}

// Every symbol in the bitmap, with the options' flags; the test fails (and nothing is returned)
// when the call reports bad input.
inline std::vector<Found> findAll(const TBitmap& bitmap, unsigned flags = 0) {
  const TallyreadFindOptions options{sizeof(TallyreadFindOptions), flags};
  std::vector<TallyreadSymbol> symbols(16);
  symbols[0].size = sizeof(TallyreadSymbol);
  int count = findImage39Codes(&bitmap, &options, symbols.data(), static_cast<int>(symbols.size()));
  if (count > static_cast<int>(symbols.size())) {
    symbols.resize(static_cast<std::size_t>(count));
    count = findImage39Codes(&bitmap, &options, symbols.data(), count);
  }
  std::vector<Found> found;
  for (int i = 0; i < count; ++i) found.push_back(copied(symbols[static_cast<std::size_t>(i)]));
  return found;
}

}  // namespace tallytest

#endif  // TALLY_TESTS_FIND_RESULTS_H
