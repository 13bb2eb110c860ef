// SPDX-License-Identifier: Apache-2.0
// findImage39Codes as callers use it: the structs it checks (and getImage39Code's bitmap, the
// same way), the caller's output array of any layout size, the caller's pixels in every format
// read in place up to a page nothing may touch, and several threads at once.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "FindResults.h"
#include "GreyPage.h"
#include "GuardedBytes.h"
#include "GuardedViews.h"
#include "Tallyread.h"

namespace {

using tallytest::findAll;
using tallytest::Found;
using tallytest::GreyPage;
using tallytest::GuardedBytes;

// Both functions return the text without its start and stop asterisks; twoRows adds them when it
// paints the symbol.
constexpr const char* kText = "HELLO-39";

// Two rows of a symbol, so that a view read one byte short of a row would still read it: only the
// check refuses such a view.
GreyPage twoRows() {
  GreyPage page(400, 2);
  // Ten characters of six narrow and three wide elements, 2 and 6 pixels wide, take 30 pixels
  // each: 300 besides the gaps, which fits the 400-pixel page from x 20.
  page.paintSymbol(std::string("*") + kText + "*", {2, 3, 0, 2}, {20, 0});
  return page;
}

int findInto(const TallyreadBitmap* bitmap, const TallyreadFindOptions* options = nullptr) {
  TallyreadSymbol symbols[4];
  // Only the first element states its size, which goes for the whole array; the other three stay
  // uninitialised and must not be read.
  symbols[0].size = sizeof(TallyreadSymbol);
  return findImage39Codes(reinterpret_cast<const TBitmap*>(bitmap), options, symbols, 4);
}

struct WrongField {
  const char* name;
  std::function<void(TallyreadBitmap&)> spoil;
};

// Each entry spoils one field of a layout that is otherwise good. UnknownFormat counts on pfGrey8
// being the highest format number, so a format added after it needs another value here.
const WrongField kWrongBitmaps[] = {
    {"SizeOfALongerLayout", [](TallyreadBitmap& b) { b.size = sizeof(TallyreadBitmap) + 8; }},
    {"SizeOfAShorterLayout", [](TallyreadBitmap& b) { b.size = sizeof(TallyreadBitmap) - 8; }},
    {"FormatZero", [](TallyreadBitmap& b) { b.format = 0; }},
    {"UnknownFormat", [](TallyreadBitmap& b) { b.format = pfGrey8 + 1; }},
    {"NegativeWidth", [](TallyreadBitmap& b) { b.width = -1; }},
    {"NegativeHeight", [](TallyreadBitmap& b) { b.height = -2; }},
    {"StrideOneByteShortOfARow", [](TallyreadBitmap& b) { b.stride = b.width - 1; }},
    {"NegativeStride", [](TallyreadBitmap& b) { b.stride = -b.stride; }},
    {"NullPixels", [](TallyreadBitmap& b) { b.pixels = nullptr; }},
    {"RowsPastTheAddressSpace", [](TallyreadBitmap& b) { b.stride = std::numeric_limits<std::int64_t>::max(); }},
};

class WrongBitmap : public testing::TestWithParam<WrongField> {};

TEST_P(WrongBitmap, IsRefusedByBothFunctionsWithoutReadingPixels) {
  const GreyPage page = twoRows();
  const TBitmap view = page.view();
  TallyreadBitmap layout = view.Layout();
  // The unspoilt layout has to read first; otherwise a refusal below could come from something
  // other than the spoilt field.
  ASSERT_STREQ(getImage39Code(&view), kText);
  ASSERT_EQ(findInto(&layout), 1);
  GetParam().spoil(layout);
  // The two functions refuse differently: an empty string here, and -1 from findImage39Codes,
  // whose 0 means a valid picture without symbols.
  EXPECT_STREQ(getImage39Code(reinterpret_cast<const TBitmap*>(&layout)), "");
  EXPECT_EQ(findInto(&layout), -1);
}

// GoogleTest accepts only letters, digits and underscores in these names, so the entries in the
// table are named without spaces.
INSTANTIATE_TEST_SUITE_P(Fields, WrongBitmap, testing::ValuesIn(kWrongBitmaps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WrongBitmap, OfAnOlderShorterLayoutIsReadNoFurtherThanItsSize) {
  // A caller built against a 24-byte layout hands over 24 bytes that end at a page nothing may read.
  const GreyPage page = twoRows();
  TallyreadBitmap layout = page.view().Layout();
  layout.size = 24;
  GuardedBytes memory(24, GuardedBytes::Guard::After);
  // Only the first 24 bytes exist behind the pointer, so size must be checked before any field
  // beyond them is loaded; a read of byte 24 hits the guard page.
  std::memcpy(memory.data(), &layout, 24);
  EXPECT_STREQ(getImage39Code(reinterpret_cast<const TBitmap*>(memory.data())), "");
  EXPECT_EQ(findInto(reinterpret_cast<const TallyreadBitmap*>(memory.data())), -1);
}

TEST(FindArguments, NullAndEmptyBitmapsAndWrongOptions) {
  const GreyPage page = twoRows();
  const TBitmap view = page.view();
  EXPECT_EQ(findInto(nullptr), -1);
  const TBitmap empty;
  EXPECT_EQ(findInto(&empty.Layout()), 0);
  // Null pixels are accepted here because zero rows leave nothing to read; the NullPixels entry
  // above, with two rows, is refused.
  const TBitmap noRows = TBitmap::View(nullptr, 5, 0, 5, pfGrey8);
  EXPECT_EQ(findInto(&noRows.Layout()), 0);

  const TallyreadFindOptions defaults{sizeof(TallyreadFindOptions), 0};
  EXPECT_EQ(findInto(&view.Layout(), &defaults), 1);
  // The first three have a wrong size; the last two have the right size, so it is the unknown flag
  // bit that gets them refused instead of ignored.
  const TallyreadFindOptions kWrongOptions[] = {
      {0, 0}, {4, 0}, {sizeof(TallyreadFindOptions) + 4, 0}, {sizeof(TallyreadFindOptions), 4},
      {sizeof(TallyreadFindOptions), 0x80000000u}};
  for (const TallyreadFindOptions& wrong : kWrongOptions) {
    EXPECT_EQ(findInto(&view.Layout(), &wrong), -1) << "size " << wrong.size << ", flags " << wrong.flags;
  }
}

TEST(FindArguments, TheOutputArray) {
  const GreyPage page = twoRows();
  const TBitmap view = page.view();
  // Counting without room, and room without an array.
  EXPECT_EQ(findImage39Codes(&view, nullptr, nullptr, 0), 1);
  EXPECT_EQ(findImage39Codes(&view, nullptr, nullptr, 1), -1);
  TallyreadSymbol symbols[2];
  symbols[0].size = sizeof(TallyreadSymbol);
  EXPECT_EQ(findImage39Codes(&view, nullptr, symbols, -1), -1);
  // An element must reach at least to the end of text, and this size stops one byte before it.
  symbols[0].size = offsetof(TallyreadSymbol, text) + sizeof(const char*) - 1;
  EXPECT_EQ(findImage39Codes(&view, nullptr, symbols, 2), -1);
}

TEST(FindArguments, ElementsOfTheCallersSizeAndOnlyTheFieldsItCovers) {
  const GreyPage page = twoRows();
  const TBitmap view = page.view();
  constexpr unsigned char kUntouched = 0xAB;
  for (const std::uint32_t size : {std::uint32_t{16}, std::uint32_t{40}, std::uint32_t{64}, std::uint32_t{80}}) {
    // There is room for two elements but the page has one symbol, so the whole second element must
    // keep its fill as well.
    std::vector<unsigned char> memory(2 * size, kUntouched);
    std::memcpy(memory.data(), &size, sizeof size);
    ASSERT_EQ(findImage39Codes(&view, nullptr, reinterpret_cast<TallyreadSymbol*>(memory.data()), 2), 1) << size;
    TallyreadSymbol written;
    // Fields the call did not cover keep 0xAB in every byte, which reads as neither a zero
    // orientation nor a corner between 0 and 100. The checks below can thus tell written from
    // unwritten both ways.
    std::memset(&written, kUntouched, sizeof written);
    // The limit matters at size 80 if the struct is smaller: the copy must not run past written.
    std::memcpy(&written, memory.data(), std::min<std::size_t>(size, sizeof written));
    EXPECT_EQ(written.size, size);
    EXPECT_EQ(std::string(written.text, static_cast<std::size_t>(written.length)), kText);
    // The fields wholly within the size are written, and nothing after them.
    const std::size_t covered = size >= sizeof(TallyreadSymbol) ? sizeof(TallyreadSymbol) : size >= 32 ? 32 : 16;
    EXPECT_EQ(written.orientation == 0, covered > offsetof(TallyreadSymbol, orientation)) << size;
    EXPECT_EQ(written.corners[0][0] > 0 && written.corners[0][0] < 100, covered == sizeof(TallyreadSymbol)) << size;
    // For size 40 covered is 32, so bytes 32 to 39 of the first element and all 40 of the second
    // are compared with the fill.
    for (std::size_t at = covered; at < 2 * size; ++at) EXPECT_EQ(memory[at], kUntouched) << "byte " << at << " of size " << size;
  }
}

TEST(FindArguments, CountsEverySymbolButWritesOnlyItsRoom) {
  GreyPage page(700, 400);
  for (int row = 0; row < 3; ++row) page.paintSymbol("*ROW" + std::to_string(row) + "*", {}, {60, 40.0f + 120 * row});
  TallyreadSymbol symbols[3];
  // Zeroing gives the third element a null text, which shows at the end that a call with room for
  // two left it alone.
  std::memset(symbols, 0, sizeof symbols);
  symbols[0].size = sizeof(TallyreadSymbol);
  const TBitmap view = page.view();
  EXPECT_EQ(findImage39Codes(&view, nullptr, symbols, 2), 3);
  EXPECT_EQ(std::string(symbols[1].text), "ROW1");
  EXPECT_EQ(symbols[2].text, nullptr);
}

TEST(FindArguments, TextsLastUntilTheThreadsNextCall) {
  const GreyPage first = twoRows();
  GreyPage second(400, 2);
  second.paintSymbol("*OTHER*", {2, 3, 0, 2}, {20, 0});
  const TBitmap firstView = first.view();
  const TBitmap secondView = second.view();
  TallyreadSymbol symbols[1];
  symbols[0].size = sizeof(TallyreadSymbol);
  ASSERT_EQ(findImage39Codes(&firstView, nullptr, symbols, 1), 1);
  // This keeps the pointer, not a copy, so reuse of the text's storage by the calls below would
  // show up as a different string.
  const char* text = symbols[0].text;
  // Another thread's call and getImage39Code leave this thread's texts alone.
  std::thread([&] { EXPECT_EQ(tallytest::findAll(secondView).size(), 1u); }).join();
  EXPECT_STREQ(getImage39Code(&secondView), "OTHER");
  EXPECT_STREQ(text, kText);
}

// ---- The caller's pixels -----------------------------------------------------------------------

GreyPage everyWayUp() {
  // Each origin is the corner at the start character's first bar, and the symbol turns about it:
  // DOWN runs left and up from (560, 500), and UP climbs from (820, 560) with its bars reaching
  // right to x 880.
  GreyPage page(900, 700);
  page.paintSymbol("*UPRIGHT*", {2, 3, 0, 50}, {40, 30});
  page.paintSymbol("*DOWN*", {2, 2.5f, 0, 50}, {560, 500}, 180);
  page.paintSymbol("*SIDE*", {3, 3, 0, 60}, {120, 200}, 90);
  page.paintSymbol("*UP*", {2, 3, 0, 60}, {820, 560}, 270);
  page.blur(0.6f);
  return page;
}

TEST(FindPixels, EveryFormatAndStrideGivesTheSameSymbols) {
  const GreyPage page = everyWayUp();
  const std::vector<Found> expected = findAll(page.view());
  // Without this count, views that all gave nothing would agree with an empty expectation and
  // pass.
  ASSERT_EQ(expected.size(), 4u);
  tallytest::forEveryGuardedView(page.bitmap(), [&](const TBitmap& view, const std::string& layout) {
    EXPECT_EQ(findAll(view), expected) << layout;
  });
}

TEST(FindPixels, SeveralThreadsAtOnce) {
  const GreyPage pages[] = {everyWayUp(), twoRows(), everyWayUp().turned(1)};
  std::vector<std::vector<Found>> expected;
  // The expected results are made on one thread before any other starts, so they do not depend on
  // what is being tested.
  for (const GreyPage& page : pages) expected.push_back(findAll(page.view()));
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed; the main thread reads them only
  // after the joins.
  std::vector<int> mismatches(8, 0);
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 6; ++round) {
        // Thread 0 takes pages 0, 1, 2, 0, 1, 2 and thread 1 starts at page 1, so different pages
        // are searched side by side and mixed-up state would give another page's symbols.
        const std::size_t which = (t + static_cast<std::size_t>(round)) % 3;
        if (findAll(pages[which].view()) != expected[which]) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
