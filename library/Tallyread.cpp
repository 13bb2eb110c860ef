// SPDX-License-Identifier: Apache-2.0
// The library's one export: orientation, repair and start/stop checks around the row scanner.
#include <algorithm>
#include <string>

#include "Code39Dll.h"
#include "PixelRows.h"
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
