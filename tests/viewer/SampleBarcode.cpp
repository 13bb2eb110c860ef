// Writes a BMP of a painted Code 39 symbol, the sample picture for trying the window.
// Usage: tally_sample_barcode OUTPUT.bmp [TEXT]   (TEXT with its '*' start and stop characters)
#include <exception>
#include <iostream>
#include <string>

#include "BarcodePainter.h"
#include "PictureFiles.h"

int main(int argc, char* argv[]) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: " << argv[0] << " OUTPUT.bmp [TEXT]\n";
    return 2;
  }
  const std::string text = argc == 3 ? argv[2] : "*TALLY-39*";
  try {
    // Wide enough elements that the symbol keeps crisp bars when shown in the 860 x 180 box.
    const tallytest::BarcodeStyle style{.narrow = 3, .wide = 8, .gap = 3, .quietZone = 30};
    tallytest::writeBmp(tallytest::paintBarcode(text, style, 120), argv[1]);
  } catch (const std::exception& error) {
    std::cerr << argv[0] << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}
