// SPDX-License-Identifier: Apache-2.0
// Finds every symbol in a bitmap that views the input bytes in place, in the pixel format, row
// padding and options the input gives (see FinderBytes.h), so that a read past the last row is a
// read past the input. The same greys held in a picture of its own must give the same symbols:
// they depend on the pixels alone, never on how they are stored. What is reported must be sound.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FindResults.h"
#include "FinderBytes.h"
#include "Tallyread.h"

namespace {

std::vector<tallytest::Found> find(const TBitmap& bitmap, std::uint32_t flags) {
  const TallyreadFindOptions options{sizeof(TallyreadFindOptions), flags};
  std::vector<TallyreadSymbol> symbols(8);
  symbols[0].size = sizeof(TallyreadSymbol);
  const int count = findImage39Codes(&bitmap, &options, symbols.data(), static_cast<int>(symbols.size()));
  if (count < 0) __builtin_trap();  // a sound view with sound options is no bad input
  std::vector<tallytest::Found> found;
  for (int i = 0; i < count && i < static_cast<int>(symbols.size()); ++i) found.push_back(tallytest::copied(symbols[static_cast<std::size_t>(i)]));
  return found;
}

bool sound(const tallytest::Found& symbol, const TBitmap& bitmap) {
  if (symbol.text.empty() || symbol.orientation % 90 != 0 || symbol.orientation < 0 || symbol.orientation > 270) return false;
  if (symbol.mirrored || symbol.lines < 1) return false;
  for (const tallytest::FoundPoint& corner : symbol.corners) {
    // Corners follow the bars' slant, which may reach a little beyond the picture's edge.
    const float slack = 0.2f * static_cast<float>(bitmap.Width() + bitmap.Height());
    if (!std::isfinite(corner.x) || !std::isfinite(corner.y) || corner.x < -slack || corner.y < -slack ||
        corner.x > static_cast<float>(bitmap.Width()) + slack || corner.y > static_cast<float>(bitmap.Height()) + slack) {
      return false;
    }
  }
  return true;
}

// The greys of a view, as the library takes them from each format, in a grey picture of its own.
std::vector<std::uint8_t> greysOf(const TBitmap& view) {
  std::vector<std::uint8_t> greys(static_cast<std::size_t>(view.Width()) * static_cast<std::size_t>(view.Height()));
  for (int y = 0; y < view.Height(); ++y) {
    for (int x = 0; x < view.Width(); ++x) {
      const int sum = brightnessOf(view.Canvas().Pixels(x, y));
      greys[static_cast<std::size_t>(y) * static_cast<std::size_t>(view.Width()) + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>((sum * 683 + 1024) >> 11);
    }
  }
  return greys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tallyfuzz::FinderInput input = tallyfuzz::finderInputOf(data, size);
  const std::vector<tallytest::Found> fromView = find(input.view, input.flags);
  for (const tallytest::Found& symbol : fromView) {
    if (!sound(symbol, input.view)) __builtin_trap();
  }
  const std::vector<std::uint8_t> greys = greysOf(input.view);
  const TBitmap grey = TBitmap::View(greys.data(), input.view.Width(), input.view.Height(), input.view.Width(), pfGrey8);
  if (find(grey, input.flags) != fromView) __builtin_trap();
  return 0;
}
