// SPDX-License-Identifier: Apache-2.0
// The library's two exports: the middle-row reading with its orientation, repair and start/stop
// checks around the row scanner, and the finding of every symbol with its output array.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Code39Dll.h"
#include "PixelRows.h"
#include "SymbolFinder.h"
#include "Tallyread.h"

namespace tallyread {
namespace {

std::string readMiddleRow(const PixelRows& rows, Direction direction) {
  std::string text;
  decodeRow(roundHalfToEven(rows.height, 2), kLightThreshold, rows, text, direction);
  return text;
}

bool beginsWithStart(const std::string& text) { return !text.empty() && text.front() == kStartStop; }

// The text as read, with every repairable '?' repaired, in printed order.
std::string readSymbol(const PixelRows& rows) {
  std::string text = readMiddleRow(rows, Direction::Forward);
  repairFromRows(text, rows, Direction::Forward);
  if (!beginsWithStart(text)) {
    // Read from the wrong end: the stop character, reversed, is not a start character.
    text = readMiddleRow(rows, Direction::Reverse);
    if (beginsWithStart(text)) repairFromRows(text, rows, Direction::Reverse);
    std::reverse(text.begin(), text.end());
  }
  return text;
}

// The characters between start and stop, or nothing when the symbol is not whole.
bool stripStartStop(std::string& text) {
  if (text.find(kUnreadable) != std::string::npos) return false;
  if (!beginsWithStart(text) || text.back() != kStartStop || text.size() < 2) return false;
  text = text.substr(1, text.size() - 2);
  return true;
}

// The settings an options struct asks for; nothing when it fails its checks. Its size is read
// on its own first, as the bitmap's is.
std::optional<FindSettings> readableSettings(const TallyreadFindOptions* options) noexcept {
  if (options == nullptr) return FindSettings{};
  std::uint32_t size = 0;
  std::memcpy(&size, static_cast<const void*>(options), sizeof size);
  if (size != sizeof(TallyreadFindOptions)) return std::nullopt;
  TallyreadFindOptions copy;
  std::memcpy(&copy, static_cast<const void*>(options), sizeof copy);
  constexpr std::uint32_t kKnownFlags = ffCheckDigit | ffFullAscii;
  if ((copy.flags & ~kKnownFlags) != 0) return std::nullopt;
  return FindSettings{(copy.flags & ffCheckDigit) != 0, (copy.flags & ffFullAscii) != 0};
}

// Writes the symbols into the caller's array, elementBytes apart, each field only where it lies
// wholly inside elementBytes.
class SymbolWriter {
 public:
  SymbolWriter(TallyreadSymbol* symbols, std::uint32_t elementBytes)
      : first_(reinterpret_cast<unsigned char*>(symbols)), elementBytes_(elementBytes) {}

  void write(std::size_t index, const FoundSymbol& found) const {
    unsigned char* element = first_ + index * elementBytes_;
    TallyreadSymbol symbol{};
    symbol.size = elementBytes_;
    symbol.length = static_cast<std::int32_t>(found.text.size());
    symbol.text = found.text.c_str();
    symbol.orientation = found.orientation;
    symbol.mirrored = 0;
    symbol.lines = found.lines;
    for (std::size_t corner = 0; corner < found.corners.size(); ++corner) {
      symbol.corners[corner][0] = found.corners[corner].x;
      symbol.corners[corner][1] = found.corners[corner].y;
    }
    // The fields in order of their offsets: a shorter layout is a prefix of this one.
    const std::size_t covered = std::min<std::size_t>(elementBytes_, sizeof symbol);
    std::size_t whole = 0;
    for (const std::size_t end : kFieldEnds) {
      if (end <= covered) whole = end;
    }
    std::memcpy(element, &symbol, whole);
  }

  // The least element size a caller may give: its size, length and text.
  static constexpr std::size_t kLeastBytes = offsetof(TallyreadSymbol, text) + sizeof(const char*);

 private:
  static constexpr std::size_t kFieldEnds[] = {
      offsetof(TallyreadSymbol, length) + sizeof(std::int32_t),
      offsetof(TallyreadSymbol, text) + sizeof(const char*),
      offsetof(TallyreadSymbol, orientation) + sizeof(std::int32_t),
      offsetof(TallyreadSymbol, mirrored) + sizeof(std::int32_t),
      offsetof(TallyreadSymbol, lines) + sizeof(std::int32_t),
      offsetof(TallyreadSymbol, reserved) + sizeof(std::int32_t),
      offsetof(TallyreadSymbol, corners) + sizeof(float[4][2]),
  };

  unsigned char* first_;
  std::uint32_t elementBytes_;
};

// The size the caller set in its first element, when it can hold at least the text.
std::optional<std::uint32_t> elementBytesOf(const TallyreadSymbol* symbols) noexcept {
  std::uint32_t size = 0;
  std::memcpy(&size, static_cast<const void*>(symbols), sizeof size);
  if (size < SymbolWriter::kLeastBytes) return std::nullopt;
  return size;
}

}  // namespace
}  // namespace tallyread

extern "C" const char* getImage39Code(const TBitmap* bitmap) {
  static constexpr const char* kNoSymbol = "";
  // Each calling thread gets its own result, so calls from several threads do not race.
  thread_local std::string lastResult;
  const std::optional<tallyread::PixelRows> rows = tallyread::readableRows(bitmap);
  if (!rows) return kNoSymbol;
  try {
    std::string text = tallyread::readSymbol(*rows);
    if (!tallyread::stripStartStop(text)) return kNoSymbol;
    lastResult = std::move(text);
    return lastResult.c_str();
  } catch (...) {
    // Only memory exhaustion can get here; nothing may cross the C boundary.
    return kNoSymbol;
  }
}

extern "C" int findImage39Codes(const TBitmap* bitmap, const TallyreadFindOptions* options, TallyreadSymbol* symbols,
                                int capacity) {
  constexpr int kBadInput = -1;
  // Each calling thread keeps its own texts, which the caller's array points into.
  thread_local std::vector<tallyread::FoundSymbol> lastFound;
  const std::optional<tallyread::PixelRows> rows = tallyread::readableRows(bitmap);
  const std::optional<tallyread::FindSettings> settings = tallyread::readableSettings(options);
  if (!rows || !settings || capacity < 0 || (capacity > 0 && symbols == nullptr)) return kBadInput;
  std::optional<std::uint32_t> elementBytes;
  if (capacity > 0) {
    elementBytes = tallyread::elementBytesOf(symbols);
    if (!elementBytes) return kBadInput;
  }
  try {
    std::vector<tallyread::FoundSymbol> found = tallyread::findSymbols(*rows, *settings);
    lastFound = std::move(found);
  } catch (...) {
    // Only memory exhaustion can get here; nothing may cross the C boundary.
    lastFound.clear();
    return kBadInput;
  }
  if (elementBytes) {
    const tallyread::SymbolWriter writer(symbols, *elementBytes);
    const std::size_t written = std::min(lastFound.size(), static_cast<std::size_t>(capacity));
    for (std::size_t index = 0; index < written; ++index) writer.write(index, lastFound[index]);
  }
  return static_cast<int>(std::min<std::size_t>(lastFound.size(), INT_MAX));
}
