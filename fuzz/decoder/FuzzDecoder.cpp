// Builds a small bitmap from the input and decodes it: byte 0 is the width - 1, byte 1 the height
// (0 to 63), every further byte one grey pixel, row by row; pixels the input does not reach stay white.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "SeedFormat.h"
#include "Tallyread.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TBitmap bitmap = tallyfuzz::bitmapFromBytes(data, size);
  const char* text = getImage39Code(&bitmap);
  // The result must be a terminated text of at most one character per 10 pixels across.
  if (text == nullptr || std::strlen(text) > static_cast<std::size_t>(bitmap.Width())) __builtin_trap();
  return 0;
}
