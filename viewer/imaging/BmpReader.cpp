#include "BmpReader.h"

#include <algorithm>

#include "BmpLayout.h"
#include "BmpRle.h"
#include "FileBytes.h"

namespace tallyglass {

namespace {

// Pixels that RLE data skips (deltas, early ends of line or of the stream) are black.
constexpr TColor kSkippedPixelColour = clBlack;

std::uint64_t bitsPerRow(const BmpLayout& layout) {
  return static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.bitsPerPixel);
}

// Stored rows are padded to a multiple of four bytes.
std::uint64_t rowStride(const BmpLayout& layout) { return (bitsPerRow(layout) + 31) / 32 * 4; }

void checkPixelBudget(const BmpLayout& layout, std::uint64_t maxPixels) {
  const auto width = static_cast<std::uint64_t>(layout.width);
  const auto height = static_cast<std::uint64_t>(layout.height);
  if (width * height > maxPixels) throw EImageTooLarge(width, height, maxPixels);
}

// The uncompressed pixel rows; refused when the file is too short to hold them, so that the pixel
// storage allocated later stays in proportion to the file's size. Only the last row may lack its
// padding.
std::span<const std::uint8_t> uncompressedRows(std::span<const std::uint8_t> file, const BmpLayout& layout) {
  const std::span<const std::uint8_t> data = file.subspan(layout.pixelOffset);
  const std::uint64_t available = data.size();
  const std::uint64_t stride = rowStride(layout);
  const auto rowsBeforeLast = static_cast<std::uint64_t>(layout.height - 1);
  // stride < 2^33 and rows < 2^31, so the product fits in 64 bits.
  if (stride * rowsBeforeLast + (bitsPerRow(layout) + 7) / 8 > available) throw EInvalidGraphic();
  return data;
}

// Calls decodeRow(storedRow, bitmapRow) for each stored row, in file order.
template <typename RowDecoder>
void forEachRow(std::span<const std::uint8_t> data, const BmpLayout& layout, TBitmap& bitmap, RowDecoder decodeRow) {
  const auto stride = static_cast<std::size_t>(rowStride(layout));
  for (int stored = 0; stored < layout.height; ++stored) {
    const int shown = layout.topDown ? stored : layout.height - 1 - stored;
    decodeRow(data.data() + static_cast<std::size_t>(stored) * stride, bitmap.ScanLine(shown));
  }
}

// 1, 2, 4 or 8 bits per index, most significant bits first within each byte.
void decodeIndexed(std::span<const std::uint8_t> data, const BmpLayout& layout, TBitmap& bitmap) {
  const int width = layout.width;
  const int bits = layout.bitsPerPixel;
  const BmpPalette& palette = layout.palette;
  if (bits == 8) {
    forEachRow(data, layout, bitmap, [&](const std::uint8_t* in, TColor* out) {
      for (int x = 0; x < width; ++x) out[x] = palette[in[x]];
    });
    return;
  }
  const int perByte = 8 / bits;
  const unsigned indexMask = (1u << bits) - 1;
  forEachRow(data, layout, bitmap, [&](const std::uint8_t* in, TColor* out) {
    for (int x = 0; x < width; ++x) {
      const int shift = 8 - bits * (x % perByte + 1);
      out[x] = palette[(in[x / perByte] >> shift) & indexMask];
    }
  });
}

// Blue, green, red byte triples: the common case, kept to one tight loop per row.
void decodeBgr24(std::span<const std::uint8_t> data, const BmpLayout& layout, TBitmap& bitmap) {
  const int width = layout.width;
  forEachRow(data, layout, bitmap, [width](const std::uint8_t* in, TColor* out) {
    for (int x = 0; x < width; ++x, in += 3) out[x] = rgbColor(in[2], in[1], in[0]);
  });
}

// Repeats the top bits of an n-bit value below it so that full scale becomes 255.
std::uint8_t widenByReplication(unsigned value, int bits) {
  unsigned widened = 0;
  int filled = 0;
  while (filled < 8) {
    widened = (widened << bits) | value;
    filled += bits;
  }
  return static_cast<std::uint8_t>(widened >> (filled - 8));
}

// Turns one channel of a masked pixel into 8 bits: channels wider than 8 keep their top 8 bits,
// narrower ones go through a table of widened values.
class ChannelTo8Bits {
 public:
  explicit ChannelTo8Bits(const BmpChannel& channel)
      : shift_(channel.shift + std::max(0, channel.bits - 8)), keptMask_((1u << std::min(channel.bits, 8)) - 1) {
    const int kept = std::min(channel.bits, 8);
    for (unsigned value = 0; value <= keptMask_; ++value) table_[value] = widenByReplication(value, kept);
  }

  std::uint8_t operator()(std::uint32_t pixel) const noexcept { return table_[(pixel >> shift_) & keptMask_]; }

 private:
  int shift_;
  unsigned keptMask_;
  std::uint8_t table_[256] = {};
};

// 16 or 32 bits per pixel, little-endian, split by the layout's channel masks.
void decodeMasked(std::span<const std::uint8_t> data, const BmpLayout& layout, TBitmap& bitmap) {
  const ChannelTo8Bits red(layout.channels[0]);
  const ChannelTo8Bits green(layout.channels[1]);
  const ChannelTo8Bits blue(layout.channels[2]);
  const int width = layout.width;
  const auto toColour = [&](std::uint32_t pixel) { return rgbColor(red(pixel), green(pixel), blue(pixel)); };
  if (layout.bitsPerPixel == 16) {
    forEachRow(data, layout, bitmap, [&](const std::uint8_t* in, TColor* out) {
      for (int x = 0; x < width; ++x, in += 2) out[x] = toColour(std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8);
    });
    return;
  }
  forEachRow(data, layout, bitmap, [&](const std::uint8_t* in, TColor* out) {
    for (int x = 0; x < width; ++x, in += 4) {
      out[x] = toColour(std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16 |
                        std::uint32_t{in[3]} << 24);
    }
  });
}

void decodeUncompressed(std::span<const std::uint8_t> rows, const BmpLayout& layout, TBitmap& bitmap) {
  if (layout.bitsPerPixel <= 8) {
    decodeIndexed(rows, layout, bitmap);
  } else if (layout.bitsPerPixel == 24) {
    decodeBgr24(rows, layout, bitmap);
  } else {
    decodeMasked(rows, layout, bitmap);
  }
}

void fill(TBitmap& bitmap, TColor colour) {
  for (int y = 0; y < bitmap.Height(); ++y) std::fill_n(bitmap.ScanLine(y), bitmap.Width(), colour);
}

}  // namespace

TBitmap readBmp(std::span<const std::uint8_t> file, std::uint64_t maxPixels) {
  const BmpLayout layout = readBmpLayout(file);
  checkPixelBudget(layout, maxPixels);
  TBitmap bitmap;
  if (layout.encoding == BmpEncoding::Rle8 || layout.encoding == BmpEncoding::Rle4) {
    // A stream cut short is decoded as far as it goes; the rest stays in the skipped colour.
    bitmap.SetSizeForOverwrite(layout.width, layout.height);
    fill(bitmap, kSkippedPixelColour);
    decodeRle(file.subspan(layout.pixelOffset), layout, bitmap);
  } else {
    const std::span<const std::uint8_t> rows = uncompressedRows(file, layout);
    bitmap.SetSizeForOverwrite(layout.width, layout.height);  // every row is decoded in full
    decodeUncompressed(rows, layout, bitmap);
  }
  return bitmap;
}

void LoadBitmapFromFile(TBitmap& bitmap, const std::string& fileName) {
  const auto bytes = readFileBytes(fileName);
  bitmap = readBmp(bytes);
}

}  // namespace tallyglass
