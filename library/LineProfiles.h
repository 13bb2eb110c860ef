// SPDX-License-Identifier: Apache-2.0
// The profiles of the finder's scan lines: each value the sum of kLineDepth parallel pixels' greys,
// across rows for lines along the rows, across columns for lines down the columns. Private to the
// library.
#ifndef TALLYREAD_LINE_PROFILES_H
#define TALLYREAD_LINE_PROFILES_H

#include <cstdint>
#include <span>
#include <vector>

#include "CandidateAreas.h"
#include "GreyPixels.h"

namespace tallyread {

// Builds the profiles of every scan line of an area, reusing its storage from area to area.
class LineProfiles {
 public:
  explicit LineProfiles(GreyPixels& grey) : grey_(grey) {}

  // Lines along the rows: the sum of rows top to top + kLineDepth - 1 (the last row of the
  // picture repeated where it ends first), from left to right.
  std::span<const std::uint16_t> alongRows(int top, int left, int right);

  // Lines down the columns of an area, line k summing its columns kLineDepth k on (the area's
  // last column repeated where it ends first), from top to bottom: the given lines at once, in one
  // pass over the area's rows. preparedColumn(i) is the i-th of them.
  void downColumns(const CandidateArea& area, std::span<const int> lines);
  std::span<const std::uint16_t> preparedColumn(std::size_t i) const {
    return {columns_.data() + i * columnLength_, columnLength_};
  }

 private:
  const std::uint8_t* greyRow(int y, int left, int count);

  GreyPixels& grey_;
  std::vector<std::uint8_t> converted_;
  std::vector<std::uint16_t> profile_;
  std::vector<std::uint16_t> columns_;
  std::size_t columnLength_ = 0;
};

}  // namespace tallyread

#endif  // TALLYREAD_LINE_PROFILES_H
