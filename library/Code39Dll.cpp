// SPDX-License-Identifier: Apache-2.0
#include "Code39Dll.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

namespace tallyread {

namespace {

// The standard's construction of the patterns. Bars are numbered 1-5, spaces 1-4; bar n is
// element slot 2n-1 and space n is slot 2n.
struct CharacterGroup {
  std::string_view characters;  // the k-th one takes the k-th wide-bar pair
  int wideSpace;
};
constexpr std::array<CharacterGroup, 4> kGroups{{
    {"1234567890", 2},
    {"ABCDEFGHIJ", 3},
    {"KLMNOPQRST", 4},
    {"UVWXYZ-. *", 1},
}};
constexpr std::array<std::pair<int, int>, 10> kWideBarPairs{{
    {1, 5}, {2, 5}, {1, 2}, {3, 5}, {1, 3}, {2, 3}, {4, 5}, {1, 4}, {2, 4}, {3, 4},
}};

// Characters with five narrow bars and three wide spaces.
struct AllBarsNarrow {
  char character;
  std::array<int, 3> wideSpaces;
};
constexpr std::array<AllBarsNarrow, 4> kAllBarsNarrow{{
    {'$', {1, 2, 3}},
    {'/', {1, 2, 4}},
    {'+', {1, 3, 4}},
    {'%', {2, 3, 4}},
}};

constexpr int kElements = 9;
constexpr int kKeyCount = 1 << kElements;

constexpr ElementKey slotBit(int slot) { return static_cast<ElementKey>(1u << (slot - 1)); }
constexpr ElementKey barBit(int bar) { return slotBit(2 * bar - 1); }
constexpr ElementKey spaceBit(int space) { return slotBit(2 * space); }

constexpr std::array<CharacterPattern, kCharacterCount> buildPatterns() {
  std::array<CharacterPattern, kCharacterCount> patterns{};
  std::size_t next = 0;
  for (const CharacterGroup& group : kGroups) {
    for (std::size_t k = 0; k < group.characters.size(); ++k) {
      const auto [firstBar, secondBar] = kWideBarPairs[k];
      patterns[next++] = {group.characters[k],
                          static_cast<ElementKey>(barBit(firstBar) | barBit(secondBar) | spaceBit(group.wideSpace))};
    }
  }
  for (const AllBarsNarrow& entry : kAllBarsNarrow) {
    ElementKey key = 0;
    for (int space : entry.wideSpaces) key |= spaceBit(space);
    patterns[next++] = {entry.character, key};
  }
  return patterns;
}

constexpr ElementKey reverseKeyBits(ElementKey key) {
  ElementKey reversed = 0;
  for (int bit = 0; bit < kElements; ++bit) {
    if (key & (1u << bit)) reversed |= static_cast<ElementKey>(1u << (kElements - 1 - bit));
  }
  return reversed;
}

using KeyTable = std::array<char, kKeyCount>;

constexpr KeyTable buildTable(Direction direction) {
  KeyTable table{};
  table.fill(kUnreadable);
  for (const CharacterPattern& pattern : buildPatterns()) {
    const ElementKey key = direction == Direction::Forward ? pattern.forwardKey : reverseKeyBits(pattern.forwardKey);
    table[key] = pattern.character;
  }
  return table;
}

constexpr std::array<CharacterPattern, kCharacterCount> kPatterns = buildPatterns();
constexpr KeyTable kForwardTable = buildTable(Direction::Forward);
constexpr KeyTable kReverseTable = buildTable(Direction::Reverse);

// Blocks of a row handed on at once; their masks make a small buffer on the stack.
constexpr int kChunkBlocks = 32;

// The darkness of consecutive blocks of one row.
struct DarkChunk {
  const std::uint64_t* masks;
  const std::uint8_t* runStarts;  // dark runs beginning in each block
  int blocks;
  int runStartsTotal;
  int lastBlockPixels;  // 64, or fewer in the last block of a row
  bool darkBefore;      // whether the pixel before the first block is dark

  int pixelsOf(int block) const { return block + 1 == blocks ? lastBlockPixels : kBlockPixels; }
};

// Darkness of the last `count` (1 to 63) pixels of a row, from `first` on, in the low bits. Where
// a whole block lies before them, the block of 64 pixels that ends with them is read and shifted;
// a shorter row is copied, so that no read passes the row's end.
std::uint64_t lastPixelsMask(MaskBlocks maskBlocks, const std::uint8_t* first, int count, int pixelBytes,
                             const DarkLimits& limits, bool blockBefore) {
  std::uint64_t mask = 0;
  std::uint8_t runStarts = 0;
  if (blockBefore) {
    maskBlocks(first - static_cast<std::ptrdiff_t>(kBlockPixels - count) * pixelBytes, 1, limits, false, &mask,
               &runStarts);
    return mask >> (kBlockPixels - count);
  }
  std::array<std::uint8_t, 4 * kBlockPixels> copy{};
  std::memcpy(copy.data(), first, static_cast<std::size_t>(count) * static_cast<std::size_t>(pixelBytes));
  maskBlocks(copy.data(), 1, limits, false, &mask, &runStarts);
  return mask & ((std::uint64_t{1} << count) - 1);
}

// Hands the darkness of pixels x = 1 to Width - 1 of row y (column 0 is never read) to
// `consumer`, one DarkChunk at a time from left to right. A row outside the bitmap has none.
template <class Consumer>
void readRowDarkness(const PixelRows& rows, int y, int threshold, const DarknessKernels& kernels, Consumer&& consumer) {
  const std::uint8_t* row = rows.row(y);
  if (row == nullptr || rows.width <= 1) return;
  const int pixelBytes = rows.pixelBytes();
  const std::ptrdiff_t blockBytes = std::ptrdiff_t{kBlockPixels} * pixelBytes;
  const std::uint8_t* first = row + pixelBytes;
  const int count = rows.width - 1;
  const MaskBlocks maskBlocks = kernels.forFormat(rows.format);
  const DarkLimits limits = darkLimits(threshold);
  std::array<std::uint64_t, kChunkBlocks> masks;
  std::array<std::uint8_t, kChunkBlocks> runStarts;
  bool darkBefore = false;
  const int wholeBlocks = count / kBlockPixels;
  for (int done = 0; done < wholeBlocks;) {
    const int blocks = std::min(kChunkBlocks, wholeBlocks - done);
    const int total = maskBlocks(first + done * blockBytes, blocks, limits, darkBefore, masks.data(), runStarts.data());
    consumer(DarkChunk{masks.data(), runStarts.data(), blocks, total, kBlockPixels, darkBefore});
    darkBefore = (masks[static_cast<std::size_t>(blocks - 1)] >> 63) != 0;
    done += blocks;
  }
  if (const int rest = count % kBlockPixels; rest > 0) {
    masks[0] = lastPixelsMask(maskBlocks, first + wholeBlocks * blockBytes, rest, pixelBytes, limits, wholeBlocks > 0);
    runStarts[0] = static_cast<std::uint8_t>(countBits(darkRunStarts(masks[0], darkBefore)));
    consumer(DarkChunk{masks.data(), runStarts.data(), 1, runStarts[0], rest, darkBefore});
  }
}

// Cuts a row into light and dark runs and every five bars into one character.
class RowScanner {
 public:
  RowScanner(std::string& out, Direction direction) : out_(out), direction_(direction) {}

  // Takes the pixels of a chunk.
  void chunk(const DarkChunk& chunk) {
    for (int k = 0; k < chunk.blocks; ++k) block(chunk.masks[k], chunk.pixelsOf(k));
  }

  // Takes one pixel outside the bitmap, which reads as the invalid colour.
  void outsidePixel(int threshold) {
    if ((brightnessOf(clInvalidColor) > threshold) != light_) endRun();
    ++runLength_;
  }

  // Takes `count` (1 to 64) pixels whose darkness is in the bits of `dark`. Only the places where
  // runs start are visited; the pixels between them are counted, not walked.
  void block(std::uint64_t dark, int count) {
    const std::uint64_t inBlock = count == kBlockPixels ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    const std::uint64_t darkBefore = (dark << 1) | (light_ ? 0 : 1);
    std::uint64_t runStarts = (dark ^ darkBefore) & inBlock;
    int counted = 0;
    while (runStarts != 0) {
      const int start = std::countr_zero(runStarts);
      runStarts &= runStarts - 1;
      runLength_ += start - counted;
      counted = start;
      endRun();
    }
    runLength_ += count - counted;
  }

 private:
  void endRun() {
    widths_[static_cast<std::size_t>(count_++)] = runLength_;
    runLength_ = 0;
    light_ = !light_;
    // Runs alternate and the first is light, so the tenth always ends on the light pixel that
    // closes a fifth bar: the light run in front and nine elements make one character.
    if (count_ == static_cast<int>(widths_.size())) {
      out_.push_back(decodeCharacter(widths_, direction_));
      count_ = 0;
    }
  }

  std::string& out_;
  Direction direction_;
  bool light_ = true;
  int runLength_ = 0;
  int count_ = 0;
  ElementWidths widths_{};
};

// Bits below the start of the run-th (0 for the first) dark run that begins in the mask.
std::uint64_t bitsBeforeRun(std::uint64_t dark, bool darkBefore, std::size_t run) {
  std::uint64_t starts = darkRunStarts(dark, darkBefore);
  for (; run > 0; --run) starts &= starts - 1;
  return (starts & (~starts + 1)) - 1;
}

// Reads a row for the one character at `index`. Its characters are counted from the dark runs
// alone, since every five closed dark runs make one; only the group of five bars that forms the
// character at `index` goes through the row scanner.
class OneCharacterReader {
 public:
  OneCharacterReader(std::size_t index, Direction direction) : firstBar_(5 * index), scanner_(read_, direction) {}

  void operator()(const DarkChunk& chunk) {
    const auto chunkRuns = static_cast<std::size_t>(chunk.runStartsTotal);
    if (phase_ != Phase::Reading && (phase_ == Phase::Read || darkRuns_ + chunkRuns <= firstBar_)) {
      darkRuns_ += chunkRuns;
      return;
    }
    const std::size_t afterChunk = darkRuns_ + chunkRuns;
    bool darkBefore = chunk.darkBefore;
    for (int k = 0; k < chunk.blocks && phase_ != Phase::Read; ++k) {
      const std::uint64_t dark = chunk.masks[k];
      const std::size_t before = darkRuns_;
      darkRuns_ += chunk.runStarts[k];
      if (phase_ == Phase::Counting && darkRuns_ > firstBar_) phase_ = Phase::Reading;
      if (phase_ == Phase::Reading) {
        // Only the group's five bars reach the scanner: what lies before its first bar and from
        // the next group's first bar on is left out.
        std::uint64_t group = dark;
        if (firstBar_ >= before) group &= ~bitsBeforeRun(dark, darkBefore, firstBar_ - before);
        if (firstBar_ + 5 < darkRuns_) group &= bitsBeforeRun(dark, darkBefore, firstBar_ + 5 - before);
        scanner_.block(group, chunk.pixelsOf(k));
        if (!read_.empty()) phase_ = Phase::Read;
      }
      darkBefore = (dark >> 63) != 0;
    }
    darkRuns_ = afterChunk;
  }

  // After the row: the character, when the row reads as exactly `length` characters.
  std::optional<char> finish(int threshold, std::size_t length) {
    if (phase_ == Phase::Reading) scanner_.outsidePixel(threshold);
    // Every dark run is closed by a light pixel, at the latest by the column right of the bitmap.
    // Only a threshold that makes every pixel dark, that column too, leaves one open, and then
    // the row is one run, no character either way.
    if (darkRuns_ / 5 != length || read_.empty()) return std::nullopt;
    return read_.front();
  }

 private:
  enum class Phase { Counting, Reading, Read };

  std::size_t firstBar_;
  std::size_t darkRuns_ = 0;
  Phase phase_ = Phase::Counting;
  std::string read_;
  RowScanner scanner_;
};

}  // namespace

const std::array<CharacterPattern, kCharacterCount>& code39Patterns() { return kPatterns; }

ElementKey reversedKey(ElementKey key) { return reverseKeyBits(key); }

char lookUpKey(ElementKey key, Direction direction) {
  if (key >= kKeyCount) return kUnreadable;
  return direction == Direction::Forward ? kForwardTable[key] : kReverseTable[key];
}

char decodeCharacter(const ElementWidths& widths, Direction direction) {
  ElementKey key = 0;
  for (int pick = 0; pick < 3; ++pick) {
    int best = 0;
    int bestSlot = 0;
    for (int slot = 1; slot <= kElements; ++slot) {
      if ((key & slotBit(slot)) == 0 && widths[static_cast<std::size_t>(slot)] > best) {
        best = widths[static_cast<std::size_t>(slot)];
        bestSlot = slot;
      }
    }
    if (bestSlot != 0) key |= slotBit(bestSlot);
  }
  return lookUpKey(key, direction);
}

void decodeRow(int row, int threshold, const PixelRows& rows, std::string& out, Direction direction,
               const DarknessKernels& kernels) {
  RowScanner scanner(out, direction);
  readRowDarkness(rows, row, threshold, kernels, [&scanner](const DarkChunk& chunk) { scanner.chunk(chunk); });
  // Column x = Width lies outside and closes a bar that touches the right edge. A row outside
  // the bitmap reads as nothing but that colour, which completes nothing.
  if (rows.width >= 1) scanner.outsidePixel(threshold);
}

void decodeRow(int row, int threshold, const TBitmap& bitmap, std::string& out, Direction direction) {
  if (const std::optional<PixelRows> rows = readableRows(&bitmap)) decodeRow(row, threshold, *rows, out, direction);
}

std::optional<char> readOneCharacter(int row, int threshold, const PixelRows& rows, std::size_t length,
                                     std::size_t index, Direction direction, const DarknessKernels& kernels) {
  if (index >= length) return std::nullopt;
  OneCharacterReader reader(index, direction);
  readRowDarkness(rows, row, threshold, kernels, reader);
  return reader.finish(threshold, length);
}

void repairFromRows(std::string& text, const PixelRows& rows, Direction direction, const DarknessKernels& kernels) {
  const int height = rows.height;
  for (int y = roundHalfToEven(height, 6); y <= height; ++y) {
    const std::size_t unreadable = text.find(kUnreadable);
    if (unreadable == std::string::npos) return;
    if (const std::optional<char> repair =
            readOneCharacter(y, kLightThreshold, rows, text.size(), unreadable, direction, kernels)) {
      text[unreadable] = *repair;
    }
  }
}

int roundHalfToEven(int numerator, int denominator) {
  const int quotient = numerator / denominator;
  const int twiceRemainder = 2 * (numerator % denominator);
  if (twiceRemainder > denominator) return quotient + 1;
  if (twiceRemainder == denominator) return quotient + (quotient % 2);
  return quotient;
}

}  // namespace tallyread
