// SPDX-License-Identifier: Apache-2.0
// Decodes a small bitmap that views the input bytes in place, in the pixel format and with the row
// padding the input gives (see SeedFormat.h), so that a read past the last row is a read past the
// input. The same pixels held as an owned bitmap must give the same answer: it depends on the
// pixels alone, never on how they are stored.
#include <cstddef>
#include <cstdint>
#include <string>

#include "SeedFormat.h"
#include "Tallyread.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TBitmap view = tallyfuzz::viewOfBytes(data, size);
  const std::string fromView = getImage39Code(&view);
  TBitmap owned;
  owned.SetSize(view.Width(), view.Height());
  for (int y = 0; y < view.Height(); ++y) {
    for (int x = 0; x < view.Width(); ++x) owned.Canvas().SetPixel(x, y, view.Canvas().Pixels(x, y));
  }
  if (fromView != getImage39Code(&owned)) __builtin_trap();
  // Every character takes at least ten pixels across.
  if (fromView.size() * 10 > static_cast<std::size_t>(view.Width())) __builtin_trap();
  return 0;
}
