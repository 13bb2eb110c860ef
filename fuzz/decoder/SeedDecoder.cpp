// SPDX-License-Identifier: Apache-2.0
// Writes painted symbols, upright, turned, mirrored and damaged, in every pixel format and with
// padded rows, as seeds for fuzz_decoder.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BarcodePainter.h"
#include "FormatBytes.h"
#include "SeedCorpus.h"
#include "SeedFormat.h"

namespace {

// Puts the four header bytes that viewOfBytes reads in front of the pixels. The bitmap may be at
// most 256 pixels wide and 63 high, and padding must stay below 32, since the reader takes the
// height modulo 64 and the padding modulo 32.
void writeSeed(const std::string& folder, const std::string& name, const TBitmap& bitmap, TPixelFormat format,
               int padding) {
  tallyfuzz::writeSeedFile(folder + "/" + name, tallyfuzz::bytesOfBitmap(bitmap, format, padding));
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<std::filesystem::path> corpus = tallyfuzz::corpusFolder(argc, argv);
  if (!corpus) return 2;
  const std::string folder = corpus->string();
  const tallytest::BarcodeStyle thin{1, 3, 1, 4};
  const tallytest::BarcodeStyle thick{2, 5, 2, 6};
  const TBitmap clean = tallytest::paintBarcode("*AB-12*", thick, 12);
  // The same picture in each format with no padding; the seeds after this loop have 1 to 7 bytes
  // after each row, so that stride and row length differ.
  for (const TPixelFormat format : tallytest::kAllFormats) {
    writeSeed(folder, std::string("clean-") + tallytest::formatName(format), clean, format, 0);
  }
  writeSeed(folder, "turned", tallytest::rotated180(clean), pfBGR24, 3);
  writeSeed(folder, "mirrored", tallytest::mirrored(clean), pfGrey8, 7);
  // The longest text here takes the thin style; the picture must stay within the 256 pixels of
  // width that one header byte can record.
  writeSeed(folder, "long", tallytest::paintBarcode("*0123456789ABC*", thin, 6), pfRGB24, 1);
  // Unreadable characters on the middle row, repaired from rows 2 and 3.
  TBitmap damaged;
  // One width serves both texts, because they have six characters each and Code 39 characters are
  // equally wide. The row bounds below are half-open: 0 to 2, 2 to 4 and 4 to 12 cover all twelve
  // rows, and the middle row, 6, falls in the last band.
  damaged.SetSize(tallytest::symbolWidth("*A?B?*", thin), 12);
  tallytest::paintSymbol(damaged, "*A?B?*", thin, 0, 2);
  tallytest::paintSymbol(damaged, "*AXBY*", thin, 2, 4);
  tallytest::paintSymbol(damaged, "*A?B?*", thin, 4, 12);
  writeSeed(folder, "damaged", damaged, pfBGRX32, 5);
  // An asterisk is Code 39's start and stop character, so this symbol seems to end after the A
  // although more bars follow.
  writeSeed(folder, "inner-stop", tallytest::paintBarcode("*A*B*", thin, 3), pfRGBX32, 2);
  return 0;
}
