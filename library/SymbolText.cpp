// SPDX-License-Identifier: Apache-2.0
#include "SymbolText.h"

#include <array>

namespace tallyread {

namespace {

// The 43 data characters in the order of their check values.
constexpr std::string_view kCheckOrder = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
constexpr int kCheckModulus = 43;
static_assert(kCheckOrder.size() == kCheckModulus);

// One shift character's pairs: the second characters it takes, from `first` on, and the byte the
// first of them stands for; the rest follow in order.
struct PairRange {
  char shift;
  char first, last;
  unsigned char byte;
};

constexpr std::array<PairRange, 10> kPairRanges{{
    {'$', 'A', 'Z', 0x01},  // control characters 1 to 26
    {'%', 'A', 'E', 0x1B},  // ESC, FS, GS, RS, US
    {'%', 'F', 'J', ';'},   // ; < = > ?
    {'%', 'K', 'O', '['},   // [ \ ] ^ _
    {'%', 'P', 'T', '{'},   // { | } ~ DEL
    {'%', 'U', 'U', 0x00},  // NUL
    {'%', 'V', 'V', '@'},
    {'%', 'W', 'W', '`'},
    {'%', 'X', 'Z', 0x7F},  // DEL, three ways
    {'/', 'A', 'O', '!'},   // ! " # $ % & ' ( ) * + , - . /
}};

std::optional<unsigned char> pairByte(char shift, char second) {
  if (shift == '+' && second >= 'A' && second <= 'Z') return static_cast<unsigned char>(second - 'A' + 'a');
  if (shift == '/' && second == 'Z') return static_cast<unsigned char>(':');
  for (const PairRange& range : kPairRanges) {
    if (range.shift != shift || second < range.first || second > range.last) continue;
    // %X, %Y and %Z all stand for DEL.
    const int offset = range.byte == 0x7F && range.first == 'X' ? 0 : second - range.first;
    return static_cast<unsigned char>(range.byte + offset);
  }
  return std::nullopt;
}

bool isShift(char character) { return character == '$' || character == '%' || character == '/' || character == '+'; }

}  // namespace

std::optional<std::string> withoutCheckCharacter(std::string_view printed) {
  if (printed.empty()) return std::nullopt;
  int sum = 0;
  for (const char character : printed.substr(0, printed.size() - 1)) {
    const std::size_t value = kCheckOrder.find(character);
    if (value == std::string_view::npos) return std::nullopt;
    sum += static_cast<int>(value);
  }
  if (kCheckOrder[static_cast<std::size_t>(sum % kCheckModulus)] != printed.back()) return std::nullopt;
  return std::string(printed.substr(0, printed.size() - 1));
}

std::optional<std::string> fullAsciiText(std::string_view printed) {
  std::string text;
  for (std::size_t at = 0; at < printed.size(); ++at) {
    if (!isShift(printed[at])) {
      text.push_back(printed[at]);
      continue;
    }
    if (at + 1 == printed.size()) return std::nullopt;
    const std::optional<unsigned char> byte = pairByte(printed[at], printed[at + 1]);
    if (!byte) return std::nullopt;
    text.push_back(static_cast<char>(*byte));
    ++at;
  }
  return text;
}

}  // namespace tallyread
