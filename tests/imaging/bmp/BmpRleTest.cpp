// SPDX-License-Identifier: Apache-2.0
// The RLE decoder against streams that would make it work without end: commands that move
// nowhere, repeated far beyond what any honest encoding of the picture takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BmpRle.h"
#include "HexRows.h"
#include "BmpWriter.h"

namespace {

using namespace tallytest;

constexpr TColor kRed = rgbColor(255, 0, 0);

// Hands out the stream in pieces and counts what it handed out.
class CountingInput final : public tallyimaging::RleInput {
 public:
  explicit CountingInput(Bytes stream) : stream_(std::move(stream)) {}

  std::span<const std::uint8_t> NextChunk() override {
    const std::size_t size = std::min(kChunk, stream_.size() - handedOut_);
    const std::span<const std::uint8_t> chunk(stream_.data() + handedOut_, size);
    handedOut_ += size;
    return chunk;
  }
  std::size_t handedOut() const noexcept { return handedOut_; }

  static constexpr std::size_t kChunk = 4096;

 private:
  Bytes stream_;
  std::size_t handedOut_ = 0;
};

tallyimaging::BmpLayout rleLayout(int width, int height, tallyimaging::BmpEncoding encoding) {
  tallyimaging::BmpLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bitsPerPixel = encoding == tallyimaging::BmpEncoding::Rle8 ? 8 : 4;
  layout.encoding = encoding;
  layout.palette.fill(clBlack);
  layout.palette[1] = kRed;
  layout.palette[2] = rgbColor(0, 255, 0);
  return layout;
}

tallyimaging::BmpLayout rle8Layout(int width, int height) { return rleLayout(width, height, tallyimaging::BmpEncoding::Rle8); }

Bytes repeated(Bytes prefix, const Bytes& command, std::size_t totalBytes) {
  while (prefix.size() < totalBytes) prefix.insert(prefix.end(), command.begin(), command.end());
  return prefix;
}

struct IdleCase {
  const char* name;
  Bytes command;
};

void PrintTo(const IdleCase& c, std::ostream* out) { *out << c.name; }

class RleIdleCommands : public testing::TestWithParam<IdleCase> {};

// A 4 x 2 picture: the bottom row filled by one run, then 256 KiB of one command that moves
// nowhere. The decoder stops where an honest stream would have to end, long before.
TEST_P(RleIdleCommands, AreReadOnlyAsFarAsThePictureCouldNeed) {
  CountingInput input(repeated({4, 1}, GetParam().command, std::size_t{256} << 10));
  TBitmap bitmap;
  bitmap.SetSizeForOverwrite(4, 2);
  tallyimaging::decodeRle(input, rle8Layout(4, 2), bitmap);
  EXPECT_EQ(input.handedOut(), CountingInput::kChunk);
  EXPECT_EQ(hexRows(bitmap), (HexRows{"000000 000000 000000 000000", "FF0000 FF0000 FF0000 FF0000"}));
}

INSTANTIATE_TEST_SUITE_P(Streams, RleIdleCommands,
                         testing::Values(IdleCase{"DeltaByNothing", {0, 2, 0, 0}},
                                         IdleCase{"DeltaRightOnAFullRow", {0, 2, 200, 0}},
                                         IdleCase{"RunOnAFullRow", {255, 1}},
                                         IdleCase{"AbsoluteRunOnAFullRow", {0, 3, 1, 1, 1, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The costliest honest encoding, a delta for each pixel skipped, is decoded to its last command.
TEST(RleAllowance, CoversTheCostliestHonestStream) {
  constexpr int kWidth = 10;
  constexpr int kHeight = 3;
  Bytes stream;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x + 1 < kWidth; ++x) stream.insert(stream.end(), {0, 2, 1, 0});
    stream.insert(stream.end(), {1, 1, 0, 0});  // the row's last pixel, then end of line
  }
  stream.insert(stream.end(), {0, 1});
  CountingInput input(stream);
  TBitmap bitmap;
  bitmap.SetSizeForOverwrite(kWidth, kHeight);
  tallyimaging::decodeRle(input, rle8Layout(kWidth, kHeight), bitmap);
  for (int y = 0; y < kHeight; ++y) {
    EXPECT_EQ(bitmap.Canvas().Pixels(kWidth - 1, y), kRed) << "row " << y;
    EXPECT_EQ(bitmap.Canvas().Pixels(kWidth - 2, y), clBlack) << "row " << y;
  }
}

// Each row as one digit per pixel, the palette index its colour has (0 black, 1 red, 2 green),
// bottom row first as the stream counts them.
std::vector<std::string> indexRows(const TBitmap& bitmap) {
  std::vector<std::string> rows;
  for (int y = bitmap.Height() - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TColor color = bitmap.Canvas().Pixels(x, y);
      row += color == kRed ? '1' : color == rgbColor(0, 255, 0) ? '2' : color == clBlack ? '0' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

struct RunCase {
  const char* name;
  tallyimaging::BmpEncoding encoding;
  Bytes stream;
  std::vector<std::string> rows;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class RleRuns : public testing::TestWithParam<RunCase> {};

// Runs of every length, in rows wide enough that runs are stored in groups of four reaching past
// their end: what lies past a run is still what the stream says there.
TEST_P(RleRuns, LeaveNothingPastTheirEnd) {
  const RunCase& c = GetParam();
  CountingInput input(c.stream);
  const int width = static_cast<int>(c.rows.front().size());
  TBitmap bitmap;
  bitmap.SetSizeForOverwrite(width, static_cast<int>(c.rows.size()));
  tallyimaging::decodeRle(input, rleLayout(width, bitmap.Height(), c.encoding), bitmap);
  EXPECT_EQ(indexRows(bitmap), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RleRuns,
    testing::Values(
        // A run, a gap by a delta, a run, end of line; a long run, then the end of the bitmap.
        RunCase{"Rle8",
                tallyimaging::BmpEncoding::Rle8,
                {3, 1, 0, 2, 5, 0, 2, 2, 0, 0, 20, 1, 0, 1},
                {"11100000220000000000000000000000", "11111111111111111111000000000000"}},
        // Runs of odd length alternate their two colours up to their end and no further.
        RunCase{"Rle4",
                tallyimaging::BmpEncoding::Rle4,
                {5, 0x12, 0, 2, 3, 0, 1, 0x21, 0, 0, 17, 0x21, 0, 2, 1, 0, 3, 0x11, 0, 1},
                {"12121000200000000000000000000000", "21212121212121212011100000000000"}},
        // Runs that end at or past the end of the row, where there is no room to reach beyond.
        RunCase{"Rle8AtTheRowsEnd",
                tallyimaging::BmpEncoding::Rle8,
                {29, 1, 2, 2, 0, 0, 0, 2, 30, 0, 40, 2, 0, 1},
                {"11111111111111111111111111111220", "00000000000000000000000000000022"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
