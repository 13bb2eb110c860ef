// Writes a picture of a painted Code 39 symbol, for the reader's tests: a JPEG when the name ends
// in .jpg, a BMP otherwise. An empty TEXT gives a white picture.
// Usage: tally_barcode_picture OUTPUT TEXT   (TEXT with its '*' start and stop characters)
#include <exception>
#include <iostream>
#include <string>

#include "BarcodePainter.h"
#include "PictureFiles.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " OUTPUT TEXT\n";
    return 2;
  }
  const std::string output = argv[1];
  try {
    const TBitmap picture = tallytest::paintBarcode(argv[2], {}, 24);
    if (output.ends_with(".jpg")) tallytest::writeJpeg(picture, output);
    else tallytest::writeBmp(picture, output);
  } catch (const std::exception& error) {
    std::cerr << argv[0] << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}
