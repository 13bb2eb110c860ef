// SPDX-License-Identifier: Apache-2.0
// The reader's pieces that need no files: JSON strings, the command line, the signatures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Arguments.h"
#include "ImageLoading.h"
#include "JsonText.h"

namespace {

using tallyreader::Command;
using tallyreader::OutputStyle;

struct JsonCase {
  std::string bytes;
  std::string json;
};

TEST(JsonString, EscapesWhatJsonNeedsAndKeepsEveryByte) {
  const std::vector<JsonCase> cases = {
      {"", R"("")"},
      {"plain/name 1.bmp", R"("plain/name 1.bmp")"},
      {"quote\" back\\slash", R"("quote\" back\\slash")"},
      {"tab\tline\nret\r\b\f", R"("tab\tline\nret\r\b\f")"},
      {std::string("nul\0one\x01us\x1f" "del\x7f", 15), R"("nul\u0000one\u0001us\u001fdel\u007f")"},
      // Well-formed UTF-8 of every length stays as it is.
      {"caf\xC3\xA9 \xE6\xAA\x94 \xF0\x9F\x93\xB7 \xF4\x8F\xBF\xBF", "\"caf\xC3\xA9 \xE6\xAA\x94 \xF0\x9F\x93\xB7 \xF4\x8F\xBF\xBF\""},
      // Bytes outside well-formed UTF-8, one escape each.
      {"latin1 \xE9t\xE9", R"("latin1 \udce9t\udce9")"},
      {"\x80\xBF", R"("\udc80\udcbf")"},
      {"overlong \xC0\xAF \xE0\x80\xAF", R"("overlong \udcc0\udcaf \udce0\udc80\udcaf")"},
      {"surrogate \xED\xA0\x80", R"("surrogate \udced\udca0\udc80")"},
      {"too high \xF4\x90\x80\x80 \xF5\x80", R"("too high \udcf4\udc90\udc80\udc80 \udcf5\udc80")"},
      {"cut \xE6\xAA", R"("cut \udce6\udcaa")"},
      {"cut then ascii \xF0\x9F" "A", R"("cut then ascii \udcf0\udc9fA")"},
  };
  for (const JsonCase& c : cases) EXPECT_EQ(tallyreader::jsonString(c.bytes), c.json) << c.json;
}

Command parse(std::vector<std::string> arguments) { return tallyreader::parseArguments(arguments); }

TEST(Arguments, ReadsEveryFormOfTheOptions) {
  EXPECT_EQ(parse({"a.bmp"}).jobs, 0u);
  for (const auto& form : std::vector<std::vector<std::string>>{{"-j3", "x"}, {"-j", "3", "x"}, {"--jobs=3", "x"}, {"--jobs", "3", "x"}}) {
    const Command command = parse(form);
    EXPECT_EQ(command.jobs, 3u) << form[0];
    EXPECT_EQ(command.files, std::vector<std::string>{"x"}) << form[0];
  }
  EXPECT_EQ(parse({"--type=bmp", "x"}).forcedFilter, tallyimaging::kFilterBmp);
  EXPECT_EQ(parse({"--type", "jpeg", "x"}).forcedFilter, tallyimaging::kFilterJpeg);
  EXPECT_EQ(parse({"x"}).forcedFilter, std::nullopt);
  EXPECT_EQ(parse({"-q", "x"}).output, OutputStyle::Quiet);
  EXPECT_EQ(parse({"x", "--json"}).output, OutputStyle::Json);
  // "-" and everything after "--" are files, in the order given.
  EXPECT_EQ(parse({"a", "-", "--", "-q", "--json"}).files, (std::vector<std::string>{"a", "-", "-q", "--json"}));
  EXPECT_EQ(parse({"x", "--help", "--bogus"}).action, tallyreader::Action::Help);
  EXPECT_EQ(parse({"--version"}).action, tallyreader::Action::Version);
}

TEST(Arguments, RefusesWhatItCannotFollow) {
  const std::vector<std::vector<std::string>> wrong = {
      {},           {"-q"},          {"--bogus", "x"}, {"-x", "x"},        {"-qj2", "x"},     {"--json=yes", "x"},
      {"-j", "0", "x"}, {"-j", "257", "x"}, {"-jfour", "x"}, {"-j", "2x", "x"}, {"-j", "-1", "x"}, {"x", "-j"},
      {"--type=gif", "x"}, {"--type", "BMP", "x"}, {"x", "--type"}, {"-q", "--json", "x"},
  };
  for (const auto& arguments : wrong) {
    EXPECT_THROW(parse(arguments), tallyreader::UsageError) << (arguments.empty() ? "(none)" : arguments[0]);
  }
}

}  // namespace
