// SPDX-License-Identifier: Apache-2.0
// Writes pictures with symbols every way up, spoilt in the ways the finder must read through, in
// every pixel format and with padded rows, as seeds for fuzz_finder.
#include <filesystem>
#include <optional>
#include <string>

#include "FinderBytes.h"
#include "GreyPage.h"
#include "SeedCorpus.h"

namespace {

// Flags go into the last header byte as the find options. finderInputOf takes them modulo 4 and
// the padding modulo 64, so larger values would not come back as they were given.
void writeSeed(const std::string& folder, const std::string& name, const tallytest::GreyPage& page, TPixelFormat format,
               int padding, std::uint32_t flags = 0) {
  tallyfuzz::writeSeedFile(folder + "/" + name, tallyfuzz::bytesOfFinderInput(page.bitmap(), format, padding, flags));
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<std::filesystem::path> corpus = tallyfuzz::corpusFolder(argc, argv);
  if (!corpus) return 2;
  const std::string folder = corpus->string();
  tallytest::GreyPage clean(300, 40);
  clean.paintSymbol("*AB-12*", {2, 3, 0, 30}, {20, 5});
  // Unpadded and without options, so these seeds differ from one another only in pixel format.
  for (const TPixelFormat format : tallytest::kAllFormats) {
    writeSeed(folder, std::string("clean-") + tallytest::formatName(format), clean, format, 0);
  }
  writeSeed(folder, "turned", clean.turned(2), pfBGR24, 3);
  writeSeed(folder, "sideways", clean.turned(1), pfGrey8, 5);
  // Two symbols side by side on the same rows, starting at columns 10 and 200, so that a finder
  // must go on after the first. In Code 39's full ASCII pairs, +A stands for a small a and %U for
  // the NUL character, which puts a zero byte inside the decoded text.
  tallytest::GreyPage twoOnALine(400, 30);
  twoOnALine.paintSymbol("*A1*", {2, 2, 0, 20}, {10, 5});
  twoOnALine.paintSymbol("*+A%U*", {2, 2.5f, 0, 20}, {200, 5});
  writeSeed(folder, "two-full-ascii", twoOnALine, pfGrey8, 0, ffFullAscii);
  // Starts from the clean page, so the same *AB-12* lies under the damage. Noise comes after the
  // blur, which would otherwise smooth it out.
  tallytest::GreyPage spoilt = clean;
  spoilt.setContrast(110, 50);
  spoilt.blur(0.8f);
  spoilt.addNoise(6, 1);
  writeSeed(folder, "spoilt", spoilt, pfRGBX32, 2);
  tallytest::GreyPage checked(300, 24);
  // W is the right modulo 43 check character for CODE39: 12 + 24 + 13 + 14 + 3 + 9 = 75, and 75 -
  // 43 = 32, the value of W. Changing the text means working it out again.
  checked.paintSymbol("*CODE39W*", {2, 3, 0, 20}, {10, 2});
  writeSeed(folder, "check-digit", checked, pfBGRX32, 1, ffCheckDigit);
  return 0;
}
