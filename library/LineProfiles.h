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

  // Every line down the columns of an area at once: line k sums columns left + kLineDepth k on
  // (the area's last column repeated where it ends first), from top to bottom.
  void downColumns(const CandidateArea& area);
  int columnLines() const { return columnLines_; }
  std::span<const std::uint16_t> columnLine(int line) const {
    return {columnProfiles_.data() + static_cast<std::size_t>(line) * columnLength_, columnLength_};
  }

 private:
  const std::uint8_t* greyRow(int y, int left, int count);

  GreyPixels& grey_;
  std::vector<std::uint8_t> converted_;
  std::vector<std::uint16_t> rowProfile_;
  std::vector<std::uint16_t> columnProfiles_;
  std::size_t columnLength_ = 0;
  int columnLines_ = 0;
};

}  // namespace tallyread

#endif  // TALLYREAD_LINE_PROFILES_H
