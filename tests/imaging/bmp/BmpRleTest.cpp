// The RLE decoder against streams that would make it work without end: commands that move
// nowhere, repeated far beyond what any honest encoding of the picture takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BmpRle.h"
#include "BmpTestSupport.h"
#include "BmpWriter.h"

namespace {

using namespace bmptest;

constexpr TColor kRed = rgbColor(255, 0, 0);

// Hands out the stream in pieces and counts what it handed out.
class CountingInput final : public tallyglass::RleInput {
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

tallyglass::BmpLayout rle8Layout(int width, int height) {
  tallyglass::BmpLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bitsPerPixel = 8;
  layout.encoding = tallyglass::BmpEncoding::Rle8;
  layout.palette.fill(clBlack);
  layout.palette[1] = kRed;
  return layout;
}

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
  tallyglass::decodeRle(input, rle8Layout(4, 2), bitmap);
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
  tallyglass::decodeRle(input, rle8Layout(kWidth, kHeight), bitmap);
  for (int y = 0; y < kHeight; ++y) {
    EXPECT_EQ(bitmap.Canvas().Pixels(kWidth - 1, y), kRed) << "row " << y;
    EXPECT_EQ(bitmap.Canvas().Pixels(kWidth - 2, y), clBlack) << "row " << y;
  }
}

}  // namespace
