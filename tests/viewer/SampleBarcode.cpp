// Writes a BMP of a painted Code 39 symbol, the sample picture for trying the window.
// Usage: tally_sample_barcode OUTPUT.bmp [TEXT]   (TEXT with its '*' start and stop characters)
#include <exception>
#include <iostream>
#include <string_view>

#include "BarcodePainter.h"
#include "PictureFiles.h"

namespace {

void printUsage(std::ostream& out, const char* program) {
  out << "usage: " << program << " OUTPUT.bmp [TEXT]\n"
      << "Writes a BMP picture of the Code 39 symbol of TEXT (default *TALLY-39*, start and stop\n"
      << "characters included) to OUTPUT.bmp.\n";
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    printUsage(std::cout, argv[0]);
    return 0;
  }
  // Anything else that looks like an option is a mistake, not a file name to write.
  if (argc < 2 || argc > 3 || first.starts_with('-')) {
    printUsage(std::cerr, argv[0]);
    return 2;
  }
  const std::string_view text = argc == 3 ? argv[2] : "*TALLY-39*";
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
