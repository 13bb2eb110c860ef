// SPDX-License-Identifier: Apache-2.0
// The reader's pieces that need no files: JSON strings, the command line, the signatures.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include "Arguments.h"
#include "MemoryBudget.h"
#include "PictureFiles.h"
#include "BarcodePainter.h"
#include "ReadFiles.h"
#include "ScratchFolder.h"
#include "ReaderFileTypes.h"
#include "JsonText.h"

namespace {

using tallyreader::Command;
using tallyreader::OutputStyle;

// Both members are std::string, so an input can hold NUL bytes; json includes the surrounding
// quotes.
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

// The list holds no program name: its first element is already an argument.
Command parse(std::vector<std::string> arguments) { return tallyreader::parseArguments(arguments); }

std::optional<std::size_t> typeNamed(std::string_view name) { return tallyimaging::readerTypeOfName(name); }

TEST(Arguments, ReadsEveryFormOfTheOptions) {
  // 0 means that no count was given; it cannot be typed, since -j takes 1 to 256.
  EXPECT_EQ(parse({"a.bmp"}).jobs, 0u);
  // Values attached, separate, after '=', in a bundle of short options, under an abbreviated name.
  for (const auto& form : std::vector<std::vector<std::string>>{
           {"-j3", "x"}, {"-j", "3", "x"}, {"--jobs=3", "x"}, {"--jobs", "3", "x"}, {"-qj3", "x"}, {"--jo=3", "x"}}) {
    // In "-qj3" the q takes no value, so j is read next and takes the rest, 3. "--jo" is enough
    // for --jobs because --json parts from it at the third letter.
    const Command command = parse(form);
    EXPECT_EQ(command.jobs, 3u) << form[0];
    EXPECT_EQ(command.files, std::vector<std::string>{"x"}) << form[0];
  }
  for (const std::string type : {"bmp", "jpeg", "png", "tiff"}) {
    EXPECT_EQ(parse({"--type=" + type, "x"}).forcedType, typeNamed(type)) << type;
    // Without this, the line above could also hold with both sides empty.
    EXPECT_TRUE(typeNamed(type)) << type;
  }
  EXPECT_EQ(parse({"--ty", "jpeg", "x"}).forcedType, typeNamed("jpeg"));
  EXPECT_EQ(parse({"x"}).forcedType, std::nullopt);
  EXPECT_EQ(parse({"-q", "x"}).output, OutputStyle::Quiet);
  EXPECT_EQ(parse({"x", "--qui"}).output, OutputStyle::Quiet);
  EXPECT_EQ(parse({"x", "--json"}).output, OutputStyle::Json);
  const Command finding = parse({"x"});
  EXPECT_EQ(finding.reading, tallyreader::Reading::Finding);
  EXPECT_FALSE(finding.checkDigit || finding.fullAscii);
  EXPECT_EQ(parse({"--middle-row", "x"}).reading, tallyreader::Reading::MiddleRow);
  const Command options = parse({"--check-digit", "x", "--full"});
  EXPECT_TRUE(options.checkDigit && options.fullAscii);
  // "-" and everything after "--" are files, in the order given.
  EXPECT_EQ(parse({"a", "-", "--", "-q", "--json"}).files, (std::vector<std::string>{"a", "-", "-q", "--json"}));
  // Help wins over the unknown option after it, which would be refused otherwise.
  EXPECT_EQ(parse({"x", "--help", "--bogus"}).action, tallyreader::Action::Help);
  // Asking for the version needs no file.
  EXPECT_EQ(parse({"--version"}).action, tallyreader::Action::Version);
  // A second parse starts afresh.
  EXPECT_EQ(parse({"-j2", "y"}).files, std::vector<std::string>{"y"});
}

TEST(Arguments, RefusesWhatItCannotFollowAndSaysWhy) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Messages are compared whole. They give an abbreviated option its full name ("--qu=1" is
  // reported as '--quiet'), quote an unknown long option as typed, and pick the one bad letter out
  // of a bundle ("-qx" gives '-x').
  const std::vector<Case> cases = {
      {{}, "no files given"},
      {{"-q"}, "no files given"},
      {{"--bogus", "x"}, "unknown option '--bogus'"},
      {{"--bogus=1", "x"}, "unknown option '--bogus=1'"},
      {{"-x", "x"}, "unknown option '-x'"},
      {{"--middle-row", "-qx", "x"}, "unknown option '-x'"},
      {{"--j", "x"}, "option '--j' is ambiguous (--json, --jobs)"},
      {{"--json=yes", "x"}, "option '--json' takes no value"},
      {{"--qu=1", "x"}, "option '--quiet' takes no value"},
      {{"-j", "0", "x"}, "-j needs a whole number from 1 to 256, not '0'"},
      {{"-j", "257", "x"}, "-j needs a whole number from 1 to 256, not '257'"},
      {{"-jfour", "x"}, "-j needs a whole number from 1 to 256, not 'four'"},
      {{"-j", "2x", "x"}, "-j needs a whole number from 1 to 256, not '2x'"},
      {{"-j", "-1", "x"}, "-j needs a whole number from 1 to 256, not '-1'"},
      {{"x", "-j"}, "option '-j' needs a value"},
      {{"x", "-qj"}, "option '-j' needs a value"},
      {{"x", "--jobs"}, "option '--jobs' needs a value"},
      {{"x", "--typ"}, "option '--type' needs a value"},
      {{"--type=gif", "x"}, "unknown type 'gif' (use bmp, jpeg, png or tiff)"},
      {{"--type", "BMP", "x"}, "unknown type 'BMP' (use bmp, jpeg, png or tiff)"},
      {{"-q", "--json", "x"}, "-q and --json cannot be used together"},
      {{"-", "a", "-"}, "standard input ('-') can be read only once"},
      {{"--middle-row", "--full-ascii", "x"}, "--check-digit and --full-ascii apply to finding, not to --middle-row"},
  };
  for (const Case& c : cases) {
    try {
      parse(c.arguments);
      // Reached only when parse returns, so an accepted command line fails the test.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const tallyreader::UsageError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

using tallyreader::MemoryBudget;

TEST(MemoryBudget, LoadsThatFitWaitUntilTheOthersLeaveRoom) {
  constexpr std::uint64_t kCapacity = 1000;
  MemoryBudget budget(kCapacity);
  std::vector<std::jthread> loads;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    loads.emplace_back([&budget, seed] {
      // Each thread has its own seed, so the sizes it asks for are the same on every run; only the
      // interleaving varies.
      std::uint32_t noise = seed;
      for (int round = 0; round < 200; ++round) {
        noise = noise * 1664525u + 1013904223u;
        // Made anew each round, so its destructor gives the room back before the next request.
        MemoryBudget::Share share(&budget);
        // Gives 1 to 500, so any two loads fit together while three may need up to 1500 and have
        // to wait. The shift drops the low bits, which repeat quickly in this kind of generator.
        share.Hold(1 + (noise >> 8) % (kCapacity / 2));
        std::this_thread::yield();
      }
    });
  }
  // The counters are read only after every thread has ended, so Held() must be back at zero.
  loads.clear();  // joins
  EXPECT_LE(budget.MostHeld(), kCapacity);
  // One share holds at most 500, so a higher peak proves that two held room at once.
  EXPECT_GT(budget.MostHeld(), kCapacity / 2);  // they did overlap
  EXPECT_EQ(budget.Held(), 0u);
}

TEST(MemoryBudget, ALoadLargerThanTheBudgetRunsAloneRatherThanNever) {
  MemoryBudget budget(100);
  MemoryBudget::Share small(&budget);
  small.Hold(10);
  auto large = std::async(std::launch::async, [&] {
    MemoryBudget::Share share(&budget);
    share.Hold(250);
    return budget.Held();
  });
  // 250 can never fit in 100, so the load waits for the budget to be empty, and small still holds
  // 10. A slow thread start also gives a timeout, so it cannot fail this check.
  EXPECT_EQ(large.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Hold sets the share's total instead of adding to it, so 0 gives everything back while small
  // still exists.
  small.Hold(0);
  ASSERT_EQ(large.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Held() was read while the large share was alive, so it shows that load alone, above the
  // capacity.
  EXPECT_EQ(large.get(), 250u);
}

TEST(MemoryBudget, LoadsThatHoldSomethingAndAllWaitToGrowDoNotWaitForEver) {
  MemoryBudget budget(10);
  std::latch bothHold(2);
  const auto load = [&] {
    MemoryBudget::Share share(&budget);
    share.Hold(4);  // standard input's bytes, say
    // Both must hold 4 before either asks for more. Then 9 + 4 = 13 exceeds 10 for each of them,
    // and waiting for the other to let go would last for ever.
    bothHold.arrive_and_wait();
    share.Hold(9);  // and then its picture
    return true;
  };
  auto first = std::async(std::launch::async, load);
  auto second = std::async(std::launch::async, load);
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Each share is destroyed before its future becomes ready, so nothing can still be held here.
  EXPECT_EQ(budget.Held(), 0u);
}

TEST(ReadFile, HoldsWhatItsPictureNeedsWhileItReadsAndNothingAfter) {
  const tallytest::ScratchFolder folder;
  const TBitmap picture = tallytest::paintBarcode("*HELD*", {}, 200);
  tallytest::writePng(picture, folder.file("held.png"));
  // Large enough that the read has no reason to wait.
  MemoryBudget budget(std::uint64_t{1} << 30);
  tallyreader::ReadSettings settings;
  const tallyreader::FileResult result = tallyreader::readFile(folder.file("held.png"), settings, &budget);
  // An assertion, because the next line indexes the first page.
  ASSERT_EQ(result.pages.size(), 1u);
  EXPECT_FALSE(result.pages[0].error);
  // The default style makes six characters 20 + 6 * 27 + 5 * 2 = 192 pixels wide, so the peak must
  // reach 192 * 200 = 38400 bytes.
  EXPECT_GE(budget.MostHeld(), static_cast<std::uint64_t>(picture.Width()) * 200u);  // one grey byte a pixel
  EXPECT_EQ(budget.Held(), 0u);
}

}  // namespace
