// SPDX-License-Identifier: Apache-2.0
// Writes a picture of a painted Code 39 symbol: the sample for trying the window and the reader,
// and the fixture of the reader's, the Python module's and the packages' tests. A JPEG when the
// name ends in .jpg or .jpeg, a BMP otherwise; an empty TEXT gives a white picture.
// Usage: tally_sample_barcode OUTPUT [TEXT]   (TEXT with its '*' start and stop characters)
#include <exception>
#include <iostream>
#include <string_view>

#include "BarcodePainter.h"
#include "PictureFiles.h"

namespace {

void printUsage(std::ostream& out, const char* program) {
  out << "usage: " << program << " OUTPUT [TEXT]\n"
      << "Writes a picture of the Code 39 symbol of TEXT (default *TALLY-39*, start and stop\n"
      << "characters included) to OUTPUT: a JPEG when its name ends in .jpg or .jpeg, a BMP otherwise.\n";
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
    const TBitmap picture = tallytest::paintBarcode(text, style, 120);
    const std::string_view output = argv[1];
    if (output.ends_with(".jpg") || output.ends_with(".jpeg")) {
      tallytest::writeJpeg(picture, argv[1]);
    } else {
      tallytest::writeBmp(picture, argv[1]);
    }
  } catch (const std::exception& error) {
    std::cerr << argv[0] << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}
