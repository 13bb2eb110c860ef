// SPDX-License-Identifier: Apache-2.0
// A loaded picture as the library reads it: an owned RGBX bitmap, or grey pixels held here and
// viewed by a bitmap. The finding path loads grey where a file offers it, which the window never
// does.
#ifndef TALLY_IMAGING_PICTURE_H
#define TALLY_IMAGING_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Tallyread.h"

namespace tallyimaging {

class Picture {
 public:
  Picture() = default;
  // Takes an owned bitmap.
  explicit Picture(TBitmap bitmap) noexcept : bitmap_(std::move(bitmap)) {}
  // A grey picture of width x height with its pixels unset, rows width bytes apart. The caller
  // checks the pixel budget first. Throws std::bad_alloc.
  static Picture Grey(int width, int height);

  // What the library reads.
  const TBitmap& Bitmap() const noexcept { return bitmap_; }
  int Width() const noexcept { return bitmap_.Width(); }
  int Height() const noexcept { return bitmap_.Height(); }
  // Row y of a grey picture, for its loader to fill; nullptr outside it or for an RGBX one.
  std::uint8_t* GreyRow(int y) noexcept {
    if (!grey_ || y < 0 || y >= Height()) return nullptr;
    return grey_.get() + static_cast<std::ptrdiff_t>(y) * Width();
  }

 private:
  struct ReleasePixels {
    void operator()(std::uint8_t* pixels) const noexcept { tallyread_detail::releasePixels(pixels); }
  };
  std::unique_ptr<std::uint8_t, ReleasePixels> grey_;
  TBitmap bitmap_;  // owned, or a view of grey_
};

inline Picture Picture::Grey(int width, int height) {
  Picture picture;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  picture.grey_.reset(static_cast<std::uint8_t*>(tallyread_detail::allocatePixels(bytes)));
  if (!picture.grey_ && bytes > 0) throw std::bad_alloc();
  picture.bitmap_ = TBitmap::View(picture.grey_.get(), width, height, width, pfGrey8);
  return picture;
}

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_PICTURE_H
