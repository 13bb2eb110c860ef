// SPDX-License-Identifier: Apache-2.0
#include "PngEncoder.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>

namespace tallytest {

namespace {

// Encodes a picture description into PNG bytes held in a vector. encodePng checks the size of the
// rows, builds the palette and row pointers that libpng wants, and hands them to writeAll, which
// makes the writing calls under one error jump. libpng passes its output to appendBytes, which
// adds it to the caller's vector. Containers are owned by encodePng, outside the function that
// libpng may jump back into, so they are still destroyed normally. A failure comes back as false,
// and the libpng structures are released before the program aborts.
int samplesOf(PngColor color) noexcept {
  switch (color) {
    case PngColor::Grey:
    case PngColor::Palette: return 1;
    case PngColor::GreyAlpha: return 2;
    case PngColor::Rgb: return 3;
    case PngColor::Rgba: return 4;
  }
  return 1;
}

// The return after the switch is reached only by a value that is none of the enumerators.
int colorTypeOf(PngColor color) noexcept {
  switch (color) {
    case PngColor::Grey: return PNG_COLOR_TYPE_GRAY;
    case PngColor::GreyAlpha: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case PngColor::Palette: return PNG_COLOR_TYPE_PALETTE;
    case PngColor::Rgb: return PNG_COLOR_TYPE_RGB;
    case PngColor::Rgba: return PNG_COLOR_TYPE_RGB_ALPHA;
  }
  return PNG_COLOR_TYPE_GRAY;
}

// The io pointer is the vector whose address writeAll gave to png_set_write_fn.
void appendBytes(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// There is nothing to flush in memory, but a null flush function would make libpng fall back on
// its own, which takes the io pointer for a FILE.
void flushNothing(png_structp /*png*/) {}

// Every libpng call, under its error jump; only trivially destructible locals here.
bool writeAll(png_structp png, png_infop info, const PngPicture& picture, std::vector<std::uint8_t>& out,
              png_color* palette, png_bytep* rows) {
  // A libpng error jumps back here with a nonzero value, so the calls below are abandoned and
  // false is returned.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, &out, appendBytes, flushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
               picture.bitDepth, colorTypeOf(picture.color),
               picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette and its alphas must be set before png_write_info, which writes the chunks that
  // precede the image data.
  if (picture.color == PngColor::Palette) {
    png_set_PLTE(png, info, palette, static_cast<int>(picture.palette.size()));
    if (!picture.paletteAlpha.empty()) {
      png_set_tRNS(png, info, const_cast<png_bytep>(picture.paletteAlpha.data()),
                   static_cast<int>(picture.paletteAlpha.size()), nullptr);
    }
  }
  png_write_info(png, info);
  // Takes full rows even for an interlaced picture, because png_write_image makes the Adam7 passes
  // itself.
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

// Rounds up to whole bytes: 10 grey pixels of 1 bit give (10 + 7) / 8 = 2.
std::size_t pngRowBytes(const PngPicture& picture) noexcept {
  return (static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(samplesOf(picture.color)) *
              static_cast<std::size_t>(picture.bitDepth) + 7) / 8;
}

std::vector<std::uint8_t> encodePng(const PngPicture& picture) {
  const std::size_t rowBytes = pngRowBytes(picture);
  // The row pointers below are computed from rowBytes and height alone, so the buffer must have
  // exactly this size.
  if (picture.rows.size() != rowBytes * static_cast<std::size_t>(picture.height)) std::abort();
  std::vector<png_color> palette;
  for (const TColor color : picture.palette) palette.push_back({redOf(color), greenOf(color), blueOf(color)});
  std::vector<png_bytep> rows;
  for (int y = 0; y < picture.height; ++y) {
    rows.push_back(const_cast<png_bytep>(picture.rows.data()) + rowBytes * static_cast<std::size_t>(y));
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // One test covers both failures, as info is also null when png is.
  if (info == nullptr) std::abort();
  std::vector<std::uint8_t> out;
  const bool written = writeAll(png, info, picture, out, palette.data(), rows.data());
  png_destroy_write_struct(&png, &info);
  if (!written) std::abort();
  return out;
}

}  // namespace tallytest
