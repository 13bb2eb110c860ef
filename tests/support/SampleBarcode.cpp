// SPDX-License-Identifier: Apache-2.0
// Writes a picture of a painted Code 39 symbol: the sample for trying the window and the reader,
// and the fixture of the reader's, the Python module's and the packages' tests. A JPEG when the
// name ends in .jpg or .jpeg, a grey PNG for .png, a bilevel group 4 TIFF for .tif or .tiff (one
// page for each TEXT), a BMP otherwise; an empty TEXT gives a white picture.
// Usage: tally_sample_barcode OUTPUT [TEXT...]   (TEXT with its '*' start and stop characters)
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "BarcodePainter.h"
#include "PictureFiles.h"

namespace {

void printUsage(std::ostream& out, const char* program) {
  out << "usage: " << program << " OUTPUT [TEXT...]\n"
      << "Writes a picture of the Code 39 symbol of TEXT (default *TALLY-39*, start and stop\n"
      << "characters included) to OUTPUT: a JPEG when its name ends in .jpg or .jpeg, a grey PNG\n"
      << "for .png, a bilevel group 4 TIFF with one page for each TEXT for .tif or .tiff, a BMP\n"
      << "otherwise.\n";
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    printUsage(std::cout, argv[0]);
    return 0;
  }
  // Anything else that looks like an option is a mistake, not a file name to write.
  if (argc < 2 || first.starts_with('-')) {
    printUsage(std::cerr, argv[0]);
    return 2;
  }
  std::vector<std::string_view> texts(argv + 2, argv + argc);
  if (texts.empty()) texts.push_back("*TALLY-39*");
  const std::string_view output = argv[1];
  const bool tiff = output.ends_with(".tif") || output.ends_with(".tiff");
  if (texts.size() > 1 && !tiff) {
    printUsage(std::cerr, argv[0]);
    return 2;
  }
  try {
    // Wide enough elements that the symbol keeps crisp bars when shown in the 860 x 180 box.
    const tallytest::BarcodeStyle style{.narrow = 3, .wide = 8, .gap = 3, .quietZone = 30};
    std::vector<TBitmap> pictures;
    for (const std::string_view text : texts) pictures.push_back(tallytest::paintBarcode(text, style, 120));
    if (output.ends_with(".jpg") || output.ends_with(".jpeg")) {
      tallytest::writeJpeg(pictures.front(), argv[1]);
    } else if (output.ends_with(".png")) {
      tallytest::writePng(pictures.front(), argv[1]);
    } else if (tiff) {
      tallytest::writeTiff(pictures, argv[1]);
    } else {
      tallytest::writeBmp(pictures.front(), argv[1]);
    }
  } catch (const std::exception& error) {
    std::cerr << argv[0] << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}
