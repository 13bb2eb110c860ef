// SPDX-License-Identifier: Apache-2.0
#include "JsonText.h"

#include <array>
#include <cstdint>

namespace tallyreader {
namespace {

// The bytes that may follow a lead byte in well-formed UTF-8: the second byte's narrower range
// excludes overlong forms, UTF-16 surrogates and values above U+10FFFF.
struct Utf8Lead {
  std::uint8_t first, last;          // lead bytes this row covers
  std::size_t length;                // bytes of the whole sequence
  std::uint8_t secondLow, secondHigh;
};

constexpr std::array<Utf8Lead, 8> kUtf8Leads{{
    {0xC2, 0xDF, 2, 0x80, 0xBF},
    {0xE0, 0xE0, 3, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F},
    {0xEE, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF},
    {0xF4, 0xF4, 4, 0x80, 0x8F},
}};

bool isContinuation(std::uint8_t byte) noexcept { return byte >= 0x80 && byte <= 0xBF; }

// Length of the well-formed multi-byte UTF-8 sequence that text starts with, or 0.
std::size_t utf8SequenceLength(std::string_view text) noexcept {
  const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  for (const Utf8Lead& lead : kUtf8Leads) {
    if (byteAt(0) < lead.first || byteAt(0) > lead.last) continue;
    if (text.size() < lead.length || byteAt(1) < lead.secondLow || byteAt(1) > lead.secondHigh) return 0;
    for (std::size_t i = 2; i < lead.length; ++i) {
      if (!isContinuation(byteAt(i))) return 0;
    }
    return lead.length;
  }
  return 0;
}

void appendHex4(std::string& out, unsigned value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// The short escapes JSON has, or 0 where a byte has none.
char shortEscape(char byte) noexcept {
  switch (byte) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
  }
}

}  // namespace

std::string jsonString(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    if (byte >= 0x80) {
      if (const std::size_t length = utf8SequenceLength(bytes.substr(at)); length > 0) {
        out.append(bytes.substr(at, length));
        at += length;
      } else {
        appendHex4(out, 0xDC00u + byte);
        ++at;
      }
      continue;
    }
    if (const char escape = shortEscape(bytes[at]); escape != 0) {
      out += '\\';
      out += escape;
    } else if (byte < 0x20 || byte == 0x7F) {
      appendHex4(out, byte);
    } else {
      out += bytes[at];
    }
    ++at;
  }
  out += '"';
  return out;
}

}  // namespace tallyreader
