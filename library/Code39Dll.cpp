#include "Code39Dll.h"

#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

namespace tallyread {

namespace {

// The standard's construction of the 44 patterns. Bars are numbered 1-5, spaces 1-4; bar n is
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

constexpr std::array<CharacterPattern, 44> buildPatterns() {
  std::array<CharacterPattern, 44> patterns{};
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

constexpr std::array<CharacterPattern, 44> kPatterns = buildPatterns();
constexpr KeyTable kForwardTable = buildTable(Direction::Forward);
constexpr KeyTable kReverseTable = buildTable(Direction::Reverse);

int brightness(TColor color) {
  return static_cast<int>((color & 0xFF) + ((color >> 8) & 0xFF) + ((color >> 16) & 0xFF));
}

// The sum of the three channels of the pixel at `pixel`, stored in `Format`.
template <TPixelFormat Format>
int brightnessAt(const std::uint8_t* pixel) {
  if constexpr (Format == pfRGBX32 || Format == pfBGRX32) {
    std::uint32_t value;
    std::memcpy(&value, pixel, sizeof value);
    return brightness(value);  // the same three channels in either order
  } else if constexpr (Format == pfRGB24 || Format == pfBGR24) {
    return pixel[0] + pixel[1] + pixel[2];
  } else {
    return 3 * pixel[0];
  }
}

template <TPixelFormat Format>
bool isDarkAt(const std::uint8_t* pixel, int threshold) {
  return brightnessAt<Format>(pixel) <= threshold;
}

// Darkness of `count` (at most 64) pixels as bits, bit i for pixel i. The flags are computed by a
// plain loop of fixed length, which compilers turn into vector code; then each eight one-byte
// flags are gathered into eight bits by one multiplication (byte i lands at bit 56 + i, without
// carries).
template <TPixelFormat Format>
std::uint64_t darkMask(const std::uint8_t* pixels, int count, int threshold) {
  constexpr std::size_t kPixelBytes = static_cast<std::size_t>(bytesPerPixel(Format));
  std::array<std::uint8_t, 64> flags{};
  if (count == 64) {
    for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = isDarkAt<Format>(pixels + i * kPixelBytes, threshold);
  } else {
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
      flags[i] = isDarkAt<Format>(pixels + i * kPixelBytes, threshold);
    }
  }
  std::uint64_t mask = 0;
  for (std::size_t eighth = 0; eighth < 8; ++eighth) {
    std::uint64_t bytes;
    std::memcpy(&bytes, flags.data() + 8 * eighth, sizeof bytes);
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
    mask |= ((bytes * 0x0102040810204080u) >> 56) << (8 * eighth);
  }
  return mask;
}

// Cuts a row into light and dark runs and every five bars into one character.
class RowScanner {
 public:
  RowScanner(std::string& out, Direction direction) : out_(out), direction_(direction) {}

  // Takes `count` pixels of a row inside the bitmap, stored in `Format` from `first` on, 64 at a time.
  template <TPixelFormat Format>
  void pixels(const std::uint8_t* first, int count, int threshold) {
    constexpr int kPixelBytes = bytesPerPixel(Format);
    for (; count >= kBlock; count -= kBlock, first += kBlock * kPixelBytes) {
      block(darkMask<Format>(first, kBlock, threshold), kBlock);
    }
    if (count > 0) block(darkMask<Format>(first, count, threshold), count);
  }

  // Takes one pixel outside the bitmap, which reads as the invalid colour.
  void outsidePixel(int threshold) {
    if ((brightness(clInvalidColor) > threshold) != light_) endRun();
    ++runLength_;
  }

 private:
  static constexpr int kBlock = 64;

  // Takes `count` (1 to 64) pixels whose darkness is in the bits of `dark`. Only the places where
  // runs start are visited; the pixels between them are counted, not walked.
  void block(std::uint64_t dark, int count) {
    const std::uint64_t inBlock = count == kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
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

}  // namespace

const std::array<CharacterPattern, 44>& code39Patterns() { return kPatterns; }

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

void decodeRow(int row, int threshold, const PixelRows& rows, std::string& out, Direction direction) {
  RowScanner scanner(out, direction);
  const int width = rows.width;
  // Inside the bitmap the row is read straight from the caller's memory, in its own format: it
  // is the decoder's hot loop. Column 0 is never read.
  if (const std::uint8_t* pixels = rows.row(row); pixels != nullptr && width > 1) {
    const std::uint8_t* first = pixels + rows.pixelBytes();
    switch (rows.format) {
      case pfRGBX32: scanner.pixels<pfRGBX32>(first, width - 1, threshold); break;
      case pfBGRX32: scanner.pixels<pfBGRX32>(first, width - 1, threshold); break;
      case pfRGB24: scanner.pixels<pfRGB24>(first, width - 1, threshold); break;
      case pfBGR24: scanner.pixels<pfBGR24>(first, width - 1, threshold); break;
      case pfGrey8: scanner.pixels<pfGrey8>(first, width - 1, threshold); break;
    }
  }
  // Column x = Width lies outside and closes a bar that touches the right edge. A row outside
  // the bitmap reads as nothing but that colour, which completes nothing.
  if (width >= 1) scanner.outsidePixel(threshold);
}

void decodeRow(int row, int threshold, const TBitmap& bitmap, std::string& out, Direction direction) {
  if (const std::optional<PixelRows> rows = readableRows(&bitmap)) decodeRow(row, threshold, *rows, out, direction);
}

void repairFromRows(std::string& text, const PixelRows& rows, Direction direction) {
  const int height = rows.height;
  for (int y = roundHalfToEven(height, 6); y <= height; ++y) {
    const std::size_t unreadable = text.find(kUnreadable);
    if (unreadable == std::string::npos) return;
    std::string reading;
    decodeRow(y, kLightThreshold, rows, reading, direction);
    if (reading.size() == text.size()) text[unreadable] = reading[unreadable];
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
