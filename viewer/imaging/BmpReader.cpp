#include "BmpReader.h"

#include "FileBytes.h"

namespace tallyglass {

TBitmap readBmp(std::span<const std::uint8_t> /*file*/, std::uint64_t /*maxPixels*/) {
  throw EInvalidGraphic();  // placeholder until the reader lands
}

void LoadBitmapFromFile(TBitmap& bitmap, const std::string& fileName) {
  const auto bytes = readFileBytes(fileName);
  bitmap = readBmp(bytes);
}

}  // namespace tallyglass
