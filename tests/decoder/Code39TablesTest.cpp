// SPDX-License-Identifier: Apache-2.0
// The character tables and the narrow/wide classification of one character.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "Code39Dll.h"

namespace {

using tallyread::decodeCharacter;
using tallyread::Direction;
using tallyread::ElementWidths;

// The published Code 39 table, written out independently of the construction the library uses.
struct PublishedRow {
  char character;
  std::string_view key;  // bar, space, bar, ... in printed order; '4' wide, '1' narrow
};
// Every key has exactly three wide elements out of nine, which is why classification can pick the
// three widest and needs no width limit.
constexpr PublishedRow kPublished[] = {
    {'1', "411411114"}, {'2', "114411114"}, {'3', "414411111"}, {'4', "111441114"},
    {'5', "411441111"}, {'6', "114441111"}, {'7', "111411414"}, {'8', "411411411"},
    {'9', "114411411"}, {'0', "111441411"}, {'A', "411114114"}, {'B', "114114114"},
    {'C', "414114111"}, {'D', "111144114"}, {'E', "411144111"}, {'F', "114144111"},
    {'G', "111114414"}, {'H', "411114411"}, {'I', "114114411"}, {'J', "111144411"},
    {'K', "411111144"}, {'L', "114111144"}, {'M', "414111141"}, {'N', "111141144"},
    {'O', "411141141"}, {'P', "114141141"}, {'Q', "111111444"}, {'R', "411111441"},
    {'S', "114111441"}, {'T', "111141441"}, {'U', "441111114"}, {'V', "144111114"},
    {'W', "444111111"}, {'X', "141141114"}, {'Y', "441141111"}, {'Z', "144141111"},
    {'-', "141111414"}, {'.', "441111411"}, {' ', "144111411"}, {'*', "141141411"},
    {'$', "141414111"}, {'/', "141411141"}, {'+', "141114141"}, {'%', "111414141"},
};

// Widths that classify as the key: wide elements three pixels, narrow ones one.
ElementWidths widthsOf(std::string_view key, int slot0 = 7) {
  // Slot 0 is not part of the character. Its default of 7 is wider than any wide element here, so
  // a decoder that counted it would pick the wrong three.
  ElementWidths widths{slot0};
  // The key counts from 0 and the slots from 1, so key[0] lands in widths[1].
  for (std::size_t i = 0; i < 9; ++i) widths[i + 1] = key[i] == '4' ? 3 : 1;
  return widths;
}

// A character scanned from its far end shows its nine elements in the opposite order.
std::string reversed(std::string_view key) { return {key.rbegin(), key.rend()}; }

TEST(Code39Tables, EveryPublishedKeyDecodesBothWays) {
  // An assertion on the count, so that a table with a missing or extra pattern stops the test
  // before the rows are compared.
  ASSERT_EQ(tallyread::code39Patterns().size(), std::size(kPublished));
  for (const PublishedRow& row : kPublished) {
    SCOPED_TRACE(std::string("character '") + row.character + "' key " + std::string(row.key));
    EXPECT_EQ(decodeCharacter(widthsOf(row.key), Direction::Forward), row.character);
    EXPECT_EQ(decodeCharacter(widthsOf(reversed(row.key)), Direction::Reverse), row.character);
  }
}

// Tries all 512 nine-bit keys in both directions. Exactly one hit per character and direction
// means that no other key is taken for a character.
TEST(Code39Tables, OnlyThePublishedKeysAreCharacters) {
  int found = 0;
  for (tallyread::ElementKey key = 0; key < 512; ++key) {
    for (Direction direction : {Direction::Forward, Direction::Reverse}) {
      if (tallyread::lookUpKey(key, direction) != tallyread::kUnreadable) ++found;
    }
  }
  EXPECT_EQ(found, 2 * static_cast<int>(tallyread::kCharacterCount));
}

// Reading in the wrong direction can yield valid characters instead of unreadable ones: '*' is
// 141141411, and backwards 114141141, the key of 'P'. A readable character alone therefore does
// not prove the direction.
TEST(Code39Tables, ReversedPatternsAreOtherCharacters) {
  // What a symbol read from its stop end shows in the forward table.
  EXPECT_EQ(decodeCharacter(widthsOf("114141141"), Direction::Forward), 'P');  // '*' backwards
  EXPECT_EQ(decodeCharacter(widthsOf("411411114"), Direction::Forward), '1');  // 'A' backwards
}

// Ten widths, of which slots 1 to 9 count, and the character expected in each direction; '?'
// stands for unreadable.
struct ClassificationCase {
  const char* name;
  ElementWidths widths;
  char forward;
  char reverse;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const ClassificationCase& c, std::ostream* os) { *os << c.name; }

class Classification : public testing::TestWithParam<ClassificationCase> {};

TEST_P(Classification, PicksTheThreeWidestWithTiesToTheEarliestSlot) {
  const ClassificationCase& c = GetParam();
  EXPECT_EQ(decodeCharacter(c.widths, Direction::Forward), c.forward);
  // Ties go to the lowest slot in this direction too. In TiesGoToTheEarliestSlot slots 2, 5 and 7
  // win and give 'P'; choosing from the other end would take 5, 7 and 8 and give 'Z'.
  EXPECT_EQ(decodeCharacter(c.widths, Direction::Reverse), c.reverse);
}

// Nine equal widths make slots 1 to 3 wide: 444111111 is 'W', and reversed it is 'Q'. With four
// wide slots 1, 3, 5 and 7, the last loses, and 414141111 is no character either way.
INSTANTIATE_TEST_SUITE_P(
    Widths, Classification,
    testing::Values(
        ClassificationCase{"StartStop", {0, 1, 3, 1, 1, 3, 1, 3, 1, 1}, '*', 'P'},
        ClassificationCase{"FourthWideLosesTheTie", {0, 3, 1, 3, 1, 3, 1, 3, 1, 1}, '?', '?'},
        // Slot 8 ties with the three wide ones; taken instead of the earliest, it would read 'T'.
        ClassificationCase{"TiesGoToTheEarliestSlot", {0, 1, 3, 1, 1, 3, 1, 3, 3, 1}, '*', 'P'},
        ClassificationCase{"NineEqualWidths", {0, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 'W', 'Q'},
        ClassificationCase{"SlotZeroIsIgnored", {999, 1, 3, 1, 1, 3, 1, 3, 1, 1}, '*', 'P'},
        ClassificationCase{"NoRatioNeeded", {0, 10, 11, 10, 10, 11, 10, 11, 10, 10}, '*', 'P'},
        ClassificationCase{"WideTiesAmongThreeOnly", {0, 5, 9, 5, 5, 9, 5, 9, 5, 5}, '*', 'P'}),
    [](const testing::TestParamInfo<ClassificationCase>& info) { return std::string(info.param.name); });

TEST(RoundHalfToEven, RoundsExactQuotientsWithTiesToEven) {
  struct Case {
    int numerator, denominator, expected;
  };
  // Ties fall on the even neighbour: 5 / 2 gives 2 but 7 / 2 gives 4, and 15 / 6 gives 2 but 21 /
  // 6 gives 4. Other quotients go to the nearest: 8 / 6 gives 1, 10 / 6 gives 2. Halves and sixths
  // are what the decoder takes of a picture's height for its middle row and its first repair row.
  for (const Case c : {Case{5, 2, 2}, Case{7, 2, 4}, Case{1, 2, 0}, Case{0, 2, 0}, Case{3, 2, 2}, Case{9, 6, 2},
                       Case{15, 6, 2}, Case{21, 6, 4}, Case{8, 6, 1}, Case{10, 6, 2}, Case{3, 6, 0}}) {
    EXPECT_EQ(tallyread::roundHalfToEven(c.numerator, c.denominator), c.expected)
        << c.numerator << " / " << c.denominator;
  }
}

}  // namespace
