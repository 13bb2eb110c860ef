// Writes painted symbols, upright, turned, mirrored and damaged, as seeds for fuzz_decoder.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "BarcodePainter.h"
#include "SeedCorpus.h"
#include "SeedFormat.h"

namespace {

void writeSeed(const std::string& folder, const std::string& name, const TBitmap& bitmap) {
  if (!tallyfuzz::writeSeedFile(folder + "/" + name, tallyfuzz::bytesFromBitmap(bitmap))) {
    std::cerr << "cannot write seed " << name << "\n";
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: seed_decoder CORPUS_DIR [SHARED_DIR]\n";
    return 2;
  }
  const std::string folder = argv[1];
  std::filesystem::create_directories(folder);
  const tallytest::BarcodeStyle thin{1, 3, 1, 4};
  const tallytest::BarcodeStyle thick{2, 5, 2, 6};
  const TBitmap clean = tallytest::paintBarcode("*AB-12*", thick, 12);
  writeSeed(folder, "clean", clean);
  writeSeed(folder, "turned", tallytest::rotated180(clean));
  writeSeed(folder, "mirrored", tallytest::mirrored(clean));
  writeSeed(folder, "long", tallytest::paintBarcode("*0123456789ABC*", thin, 6));
  TBitmap damaged = tallytest::paintBarcode("*A?B?*", thin, 12);
  tallytest::paintSymbol(damaged, "*AXBY*", thin, 2, 4);
  writeSeed(folder, "damaged", damaged);
  writeSeed(folder, "inner-stop", tallytest::paintBarcode("*A*B*", thin, 3));
  return 0;
}
