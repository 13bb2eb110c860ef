// SPDX-License-Identifier: Apache-2.0
// Finding every Code 39 symbol in a picture: what is read (a row for each thing a picture may
// do to a symbol), what must give nothing, and the options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "FindResults.h"
#include "GreyPage.h"
#include "ZintModules.h"

namespace {

using tallytest::findAll;
using tallytest::Found;
using tallytest::GreyPage;
using tallytest::PagePoint;
using tallytest::SymbolLook;

// A symbol on a page and where it is, as the finder should report it.
struct Expected {
  std::string text;
  int orientation;
  std::vector<PagePoint> corners;  // empty: not checked
};

struct Scene {
  GreyPage page;
  std::vector<Expected> symbols;
};

// The orientation a symbol painted `degrees` clockwise from upright is reported with.
int orientationOf(float degrees) { return (360 - static_cast<int>(std::lround(degrees / 90)) * 90 % 360) % 360; }

// One symbol, its start character's first bar at (left, top), on a page of the given size.
Scene oneSymbol(const std::string& text, const SymbolLook& look = {}, int width = 700, int height = 260,
                PagePoint origin = {80, 100}, float degrees = 0) {
  Scene scene{GreyPage(width, height), {}};
  const std::vector<PagePoint> corners = scene.page.paintSymbol("*" + text + "*", look, origin, degrees);
  scene.symbols.push_back({text, orientationOf(degrees), corners});
  return scene;
}

// The scene turned by quarter turns: the corners go with the page.
Scene turned(Scene scene, int quarterTurns) {
  const int width = scene.page.width();
  const int height = scene.page.height();
  scene.page = scene.page.turned(quarterTurns);
  for (Expected& symbol : scene.symbols) {
    symbol.orientation = (symbol.orientation + 360 - 90 * quarterTurns) % 360;
    for (PagePoint& corner : symbol.corners) {
      for (int turn = 0; turn < quarterTurns; ++turn) corner = {static_cast<float>(turn % 2 == 0 ? height : width) - corner.y, corner.x};
    }
  }
  return scene;
}

template <class Spoil>
Scene spoilt(Scene scene, Spoil spoil) {
  spoil(scene.page);
  return scene;
}

SymbolLook look(float narrow, float ratio, float height = 60) { return {narrow, ratio, 0, height}; }

struct CapabilityCase {
  const char* name;
  std::function<Scene()> scene;
  float cornerTolerance;  // pixels; 0: corners not checked
};

const CapabilityCase kCapabilities[] = {
    {"Upright", [] { return oneSymbol("HELLO-39"); }, 1.5},
    {"SidewaysReadingDown", [] { return turned(oneSymbol("HELLO-39"), 1); }, 1.5},
    {"UpsideDown", [] { return turned(oneSymbol("HELLO-39"), 2); }, 1.5},
    {"SidewaysReadingUp", [] { return turned(oneSymbol("HELLO-39"), 3); }, 1.5},
    // Mirrored bars look like bars turned by 180 degrees and are reported so.
    {"Mirrored",
     [] {
       Scene scene = oneSymbol("HELLO-39");
       scene.page = scene.page.mirrored();
       scene.symbols[0].orientation = 180;
       scene.symbols[0].corners.clear();
       return scene;
     },
     0},
    {"FiveDegreesOff", [] { return oneSymbol("SKEW-5", look(2.5, 3, 90), 700, 360, {80, 90}, 5); }, 3},
    {"FiveDegreesOffTheOtherWay", [] { return oneSymbol("SKEW-5", look(2.5, 3, 90), 700, 360, {80, 170}, -5); }, 3},
    {"SidewaysFiveDegreesOff", [] { return turned(oneSymbol("SKEW-5", look(2.5, 3, 90), 700, 360, {80, 90}, 5), 1); }, 3},
    {"LowContrast", [] { return spoilt(oneSymbol("LOW 100/50"), [](GreyPage& page) { page.setContrast(100, 50); }); }, 2},
    {"UnevenLight", [] { return spoilt(oneSymbol("SHADE"), [](GreyPage& page) { page.shade(0.3f); }); }, 2},
    // Narrow spaces between wide bars greyed to about two thirds of the paper's contrast.
    {"BlurThatGreysNarrowSpaces",
     [] { return spoilt(oneSymbol("BLUR", look(2, 2.5)), [](GreyPage& page) { page.blur(1.1f); }); }, 2},
    {"Noise", [] { return spoilt(oneSymbol("NOISE"), [](GreyPage& page) { page.addNoise(20, 1); }); }, 2},
    {"JpegQuality60",
     [] { return spoilt(oneSymbol("JPEG-60", look(2, 2.5)), [](GreyPage& page) { page.passThroughJpeg(60); }); }, 2},
    {"NarrowOfTwoPixelsAtTwoToOne", [] { return oneSymbol("RATIO 2", look(2, 2)); }, 1.5},
    {"ThreeToOne", [] { return oneSymbol("RATIO 3", look(2, 3)); }, 1.5},
    {"FractionalWidths", [] { return oneSymbol("2.6 PX", look(2.6f, 2.4f)); }, 1.5},
    {"OneDataCharacter", [] { return oneSymbol("A"); }, 1.5},
    {"FortyDataCharacters",
     [] { return oneSymbol("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $", look(2, 2.5, 90), 1900, 300); }, 1.5},
    {"LargeElements", [] { return oneSymbol("BIG", look(12, 3, 200), 1600, 420); }, 2},
    {"ShortBars", [] { return oneSymbol("SHORT", look(2, 3, 7)); }, 1.5},
    {"QuietZonesOfFiveNarrowWidthsBesidePrint",
     [] {
       Scene scene = oneSymbol("QUIET", look(2, 3));
       const int left = static_cast<int>(scene.symbols[0].corners[0].x);
       const int right = static_cast<int>(scene.symbols[0].corners[1].x);
       scene.page.fill(left - 10 - 30, 110, left - 10, 150);
       scene.page.paintPrint(right + 10, 110, 200, 40, 7);
       return scene;
     },
     1.5},
    {"PictureEdgeAsQuietZone", [] { return oneSymbol("EDGE", look(2, 3), 600, 200, {0, 60}); }, 1.5},
    {"TwoOnOneLine",
     [] {
       Scene scene{GreyPage(1300, 240), {}};
       scene.symbols.push_back({"HELLO-39", 0, scene.page.paintSymbol("*HELLO-39*", {}, {40, 90})});
       scene.symbols.push_back({"ABC123", 0, scene.page.paintSymbol("*ABC123*", {}, {720, 90})});
       return scene;
     },
     1.5},
    {"AllOfAPhotoAtOnce",
     [] {
       return spoilt(oneSymbol("PHOTO-123", look(2.5, 2.5, 100), 800, 360, {90, 120}, 3), [](GreyPage& page) {
         page.shade(0.5f);
         page.setContrast(180, 60);
         page.blur(0.7f);
         page.addNoise(6, 2);
         page.passThroughJpeg(60);
       });
     },
     3},
};

class FinderReads : public testing::TestWithParam<CapabilityCase> {};

TEST_P(FinderReads, EverySymbolAndWhereItIs) {
  const Scene scene = GetParam().scene();
  const std::vector<Found> found = findAll(scene.page.view());
  ASSERT_EQ(found.size(), scene.symbols.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Expected& expected = scene.symbols[i];
    EXPECT_EQ(found[i].text, expected.text);
    EXPECT_EQ(found[i].orientation, expected.orientation);
    EXPECT_GE(found[i].lines, 1);
    if (GetParam().cornerTolerance > 0) {
      for (std::size_t corner = 0; corner < 4; ++corner) {
        EXPECT_NEAR(found[i].corners[corner].x, expected.corners[corner].x, GetParam().cornerTolerance) << "corner " << corner;
        EXPECT_NEAR(found[i].corners[corner].y, expected.corners[corner].y, GetParam().cornerTolerance) << "corner " << corner;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Capabilities, FinderReads, testing::ValuesIn(kCapabilities),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FinderReads, SymbolsInPageOrder) {
  // Centres within half the smaller symbol's height of each other make one line, read from the
  // left; lines from the top.
  GreyPage page(1400, 900);
  page.paintSymbol("*LINE1-B*", look(2, 3, 80), {760, 100});
  page.paintSymbol("*LINE1-A*", look(2, 3, 120), {60, 70});
  page.paintSymbol("*LINE2*", look(2, 3, 60), {300, 500});
  page.paintSymbol("*UP*", look(2, 3, 60), {1000, 720}, 90);
  std::vector<std::string> texts;
  for (const Found& symbol : findAll(page.view())) texts.push_back(symbol.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"LINE1-A", "LINE1-B", "LINE2", "UP"}));
}

TEST(FinderReads, SymbolsAtTheEdgeOfAShortPicture) {
  // A symbol a row tall on the row above two others, in a picture eight rows tall: the line
  // that reads it sums the rows above it, so the probe for how far its bars reach steps back
  // past the picture's edge. It must stop there, any way up.
  GreyPage page(400, 8);
  page.paintSymbol("*A1*", look(2, 2, 1), {283, 3});
  page.paintSymbol("*+A%U*", look(2, 2.5f, 4), {73, 4});
  page.paintSymbol("*U*", look(2, 2.5f, 4), {283, 4});
  for (int turns = 0; turns < 4; ++turns) {
    std::vector<std::string> texts;
    for (const Found& symbol : findAll(page.turned(turns).view())) texts.push_back(symbol.text);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"+A%U", "U"})) << "turned " << turns;
  }
}

// ---- Nothing but Code 39 ----------------------------------------------------------------------

struct OtherSymbol {
  const char* name;
  tallytest::Symbology symbology;
  const char* data;
};

const OtherSymbol kOtherSymbols[] = {
    {"Code128", tallytest::Symbology::Code128, "*HELLO-39* ABC"},
    {"Ean13", tallytest::Symbology::Ean13, "501234567890"},
    {"UpcA", tallytest::Symbology::UpcA, "01234567890"},
    {"Itf", tallytest::Symbology::Interleaved2Of5, "12345678901234"},
    {"Codabar", tallytest::Symbology::Codabar, "A40156B"},
    {"Code93", tallytest::Symbology::Code93, "HELLO-39"},
};

class FinderIgnores : public testing::TestWithParam<OtherSymbol> {};

TEST_P(FinderIgnores, OtherSymbologiesAnyWayUp) {
  for (const float module : {2.0f, 3.0f}) {
    const std::optional<std::vector<tallytest::BarSpan>> bars = tallytest::zintBars(GetParam().symbology, GetParam().data, module);
    if (!bars) GTEST_SKIP() << "zint (Debian package zint) is not installed";
    ASSERT_FALSE(bars->empty());
    for (const float degrees : {0.0f, 5.0f, -5.0f}) {
      GreyPage page(static_cast<int>(bars->back().to) + 200, 300);
      page.paintBars(*bars, 120, {100, 80}, degrees);
      for (int turns = 0; turns < 4; ++turns) {
        EXPECT_TRUE(findAll(page.turned(turns).view()).empty())
            << GetParam().name << " module " << module << ", " << degrees << " degrees, turned " << turns;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Symbologies, FinderIgnores, testing::ValuesIn(kOtherSymbols),
                         [](const auto& info) { return std::string(info.param.name); });

struct Texture {
  const char* name;
  std::function<GreyPage()> page;
};

const Texture kTextures[] = {
    {"UniformNoise",
     [] {
       GreyPage page(800, 600, 128);
       page.addNoise(70, 3);
       return page;
     }},
    {"FineCheckerboard",
     [] {
       GreyPage page(800, 600);
       for (int y = 0; y < 600; ++y) {
         for (int x = (y % 2); x < 800; x += 2) page.fill(x, y, x + 1, y + 1);
       }
       return page;
     }},
    {"PageOfPrint",
     [] {
       GreyPage page(1200, 1000);
       for (int line = 0; line < 14; ++line) page.paintPrint(60, 40 + 68 * line, 1080, 40, 11u + static_cast<unsigned>(line));
       return page;
     }},
    // Narrow and wide stripes of Code 39's widths, across every row and in bands both ways.
    {"StripesOfCodeWidths",
     [] {
       GreyPage page(1200, 800);
       std::vector<tallytest::BarSpan> bars;
       float at = 0;
       for (unsigned k = 0; at < 1200; ++k) {
         const float bar = (k * 7919u % 5u) < 2 ? 6.0f : 2.0f;
         const float space = (k * 104729u % 7u) < 2 ? 6.0f : 2.0f;
         bars.push_back({at, at + bar});
         at += bar + space;
       }
       page.paintBars(bars, 380, {0, 0});
       page.paintBars(bars, 420, {420, 380}, 90);
       page.addNoise(8, 4);
       return page;
     }},
};

class FinderIgnoresTextures : public testing::TestWithParam<Texture> {};

TEST_P(FinderIgnoresTextures, AnyWayUp) {
  const GreyPage page = GetParam().page();
  for (int turns = 0; turns < 2; ++turns) EXPECT_TRUE(findAll(page.turned(turns).view()).empty()) << "turned " << turns;
}

INSTANTIATE_TEST_SUITE_P(Textures, FinderIgnoresTextures, testing::ValuesIn(kTextures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FinderIgnores, SymbolsThatAreNotSound) {
  // The same symbol every way it can fail to be one: no stop, no start, a character that is none,
  // no data, a quiet zone too short, widths that break the symbology's tolerances.
  const struct {
    const char* name;
    std::string characters;
    SymbolLook look;
    float quietBefore;
  } kUnsound[] = {
      {"no stop", "*HELLO-39", {}, 20},
      {"no start", "HELLO-39*", {}, 20},
      {"no data", "**", {}, 20},
      {"quiet zone of two narrow widths", "*HELLO*", {}, 4},
      {"gap wider than six narrow widths", "*HELLO*", {2, 3, 14, 60}, 20},
      {"wide as narrow", "*HELLO*", {2, 1.2f, 0, 60}, 20},
  };
  for (const auto& unsound : kUnsound) {
    GreyPage page(700, 200);
    const float left = 40 + 20;
    page.paintSymbol(unsound.characters, unsound.look, {left, 60});
    // A bar where the quiet zone would end.
    page.fill(static_cast<int>(left - unsound.quietBefore) - 4, 60, static_cast<int>(left - unsound.quietBefore), 120);
    EXPECT_TRUE(findAll(page.view()).empty()) << unsound.name;
  }
}

// ---- Options ----------------------------------------------------------------------------------

TEST(FinderOptions, CheckCharacterAndFullAscii) {
  const struct {
    const char* printed;
    unsigned flags;
    std::optional<std::string> text;  // nothing: not reported
  } kCases[] = {
      {"CODE39W", 0, "CODE39W"},
      {"CODE39W", ffCheckDigit, "CODE39"},   // W is the check character of CODE39
      {"CODE39X", ffCheckDigit, std::nullopt},
      {"W", ffCheckDigit, std::nullopt},      // a check character and nothing to check
      {"+H+E+L+L+O", ffFullAscii, "hello"},
      {"+H+E+L+L+O", 0, "+H+E+L+L+O"},
      {"A%UB$J/Z", ffFullAscii, std::string("A\0B\n:", 5)},
      {"AB+", ffFullAscii, std::nullopt},     // a shift with nothing after it
      {"A/1", ffFullAscii, std::nullopt},     // a pair that means nothing
      {"+A1+BI", ffCheckDigit | ffFullAscii, "a1b"},  // I checks the printed +A1+B, which then means a1b
  };
  for (const auto& option : kCases) {
    GreyPage page(900, 200);
    page.paintSymbol(std::string("*") + option.printed + "*", {}, {60, 60});
    const std::vector<Found> found = findAll(page.view(), option.flags);
    if (!option.text) {
      EXPECT_TRUE(found.empty()) << option.printed;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << option.printed;
    EXPECT_EQ(found[0].text, *option.text) << option.printed;
  }
}

}  // namespace
