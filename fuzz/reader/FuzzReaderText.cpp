// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary bytes to the command-line reader's text handling: split at NUL bytes into a
// command line for the argument parser, and each piece, as a file name, through the JSON string
// writer. Every JSON string is read back by a strict parser written here, independently of the
// writer, and must give the piece's bytes again (\udcXX standing for byte XX, as Python's
// surrogateescape reads it).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Arguments.h"
#include "JsonText.h"

namespace {

std::optional<unsigned> hexValue(std::string_view digits) {
  unsigned value = 0;
  for (const char digit : digits) {
    value <<= 4;
    if (digit >= '0' && digit <= '9') value |= static_cast<unsigned>(digit - '0');
    else if (digit >= 'a' && digit <= 'f') value |= static_cast<unsigned>(digit - 'a' + 10);
    else return std::nullopt;
  }
  return value;
}

// Bytes of the well-formed UTF-8 character at the start of text, or 0.
std::size_t utf8Character(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || text.size() < length) return 0;
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// The bytes a JSON string written by jsonString stands for, or nothing when it is not one.
std::optional<std::string> readJsonString(std::string_view json) {
  if (json.size() < 2 || json.front() != '"' || json.back() != '"') return std::nullopt;
  const std::string_view body = json.substr(1, json.size() - 2);
  std::string bytes;
  for (std::size_t at = 0; at < body.size();) {
    const auto byte = static_cast<std::uint8_t>(body[at]);
    if (byte == '"' || byte < 0x20) return std::nullopt;
    if (byte >= 0x80) {
      const std::size_t length = utf8Character(body.substr(at));
      if (length == 0) return std::nullopt;
      bytes.append(body.substr(at, length));
      at += length;
      continue;
    }
    if (byte != '\\') {
      bytes += body[at++];
      continue;
    }
    if (at + 1 >= body.size()) return std::nullopt;
    const char kind = body[at + 1];
    static constexpr std::string_view kShort = "\"\\bfnrt", kMeaning = "\"\\\b\f\n\r\t";
    if (const std::size_t which = kShort.find(kind); which != std::string_view::npos) {
      bytes += kMeaning[which];
      at += 2;
      continue;
    }
    if (kind != 'u' || at + 6 > body.size()) return std::nullopt;
    const std::optional<unsigned> value = hexValue(body.substr(at + 2, 4));
    if (!value) return std::nullopt;
    if (*value >= 0xDC80 && *value <= 0xDCFF) bytes += static_cast<char>(*value - 0xDC00);
    else if (*value < 0x20 || *value == 0x7F) bytes += static_cast<char>(*value);
    else return std::nullopt;  // the writer has no other use for \u
    at += 6;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    arguments.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  try {
    const tallyreader::Command command = tallyreader::parseArguments(arguments);
    if (command.jobs > tallyreader::kMaxJobs) __builtin_trap();
  } catch (const tallyreader::UsageError&) {
  }
  for (const std::string& argument : arguments) {
    if (readJsonString(tallyreader::jsonString(argument)) != argument) __builtin_trap();
  }
  return 0;
}
