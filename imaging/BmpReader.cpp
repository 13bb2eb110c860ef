// SPDX-License-Identifier: Apache-2.0
#include "BmpReader.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "BmpLayout.h"
#include "BmpRle.h"
#include "LoadProgress.h"

namespace tallyimaging {

namespace {

std::uint64_t bitsPerRow(const BmpLayout& layout) {
  return static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.bitsPerPixel);
}

// Stored rows are padded to a multiple of four bytes.
std::uint64_t rowStride(const BmpLayout& layout) { return (bitsPerRow(layout) + 31) / 32 * 4; }

// The bytes of one stored row that hold pixels, without its padding.
std::uint64_t rowPixelBytes(const BmpLayout& layout) { return (bitsPerRow(layout) + 7) / 8; }

bool isRunLengthEncoded(const BmpLayout& layout) {
  return layout.encoding == BmpEncoding::Rle8 || layout.encoding == BmpEncoding::Rle4;
}

void checkPixelBudget(const BmpLayout& layout, std::uint64_t maxPixels) {
  tallyimaging::checkPixelBudget(static_cast<std::uint64_t>(layout.width), static_cast<std::uint64_t>(layout.height),
                               maxPixels);
}

// What a load holds besides the bitmap: the stream's or the rows' read buffers.
constexpr std::uint64_t kReadBufferBytes = std::uint64_t{64} << 10;

// Checks what the load holds against what the file's size allows, and reserves it. Uncompressed
// rows must lie in the file, so only RLE pictures can be far larger than their data.
void planMemory(const BmpLayout& layout, std::uint64_t fileSize, const LoadLimits& limits, LoadEvents* events) {
  const auto width = static_cast<std::uint64_t>(layout.width);
  const auto height = static_cast<std::uint64_t>(layout.height);
  const std::uint64_t holds = width * height * sizeof(TColor) + kReadBufferBytes;
  checkMemoryAllowance(fileSize, width, height, holds, limits);
  if (events != nullptr && events->reserveMemory) events->reserveMemory(holds);
}

// Rows decoded between ticks of the progress hook.
constexpr int kRowsPerTick = 16;

// Uncompressed rows must all lie inside the file, so that the pixel storage allocated for them
// stays in proportion to the file's size. Only the last row may lack its padding.
void checkRowsFitFile(const BmpLayout& layout, std::uint64_t fileSize) {
  const std::uint64_t available = fileSize - layout.pixelOffset;  // the layout keeps the offset inside
  const auto rowsBeforeLast = static_cast<std::uint64_t>(layout.height - 1);
  // stride < 2^33 and rows < 2^31, so the product fits in 64 bits.
  if (rowStride(layout) * rowsBeforeLast + rowPixelBytes(layout) > available) throw EInvalidGraphic();
}

int shownRow(const BmpLayout& layout, int stored) { return layout.topDown ? stored : layout.height - 1 - stored; }

// Where the decoders find each stored row's bytes.
class StoredRows {
 public:
  explicit StoredRows(ProgressTicker& ticker) noexcept : ticker_(ticker) {}
  virtual ~StoredRows() = default;
  void tick() { ticker_.tick(); }
  // The pixel bytes of stored row `stored`, in the order the file holds the rows. They may sit at
  // the end of that row's own storage in the bitmap, so a decoder writes each pixel only after
  // it has read the pixel's bytes, from the left.
  virtual const std::uint8_t* fetch(int stored) = 0;

 private:
  ProgressTicker& ticker_;
};

class RowsInMemory final : public StoredRows {
 public:
  RowsInMemory(std::span<const std::uint8_t> file, const BmpLayout& layout, ProgressTicker& ticker)
      : StoredRows(ticker), data_(file.data() + layout.pixelOffset), stride_(static_cast<std::size_t>(rowStride(layout))) {}

  const std::uint8_t* fetch(int stored) override { return data_ + static_cast<std::size_t>(stored) * stride_; }

 private:
  const std::uint8_t* data_;
  std::size_t stride_;
};

// Reads each stored row into the end of its picture row, where it is then widened in place to
// four bytes a pixel: the file's bytes go nowhere but the bitmap. A read covers a batch of rows
// (the padding between them goes to a scrap buffer) that stays in the cache until it is decoded.
class RowsFromFile final : public StoredRows {
 public:
  RowsFromFile(const InputFile& file, const BmpLayout& layout, TBitmap& bitmap, ProgressTicker& ticker)
      : StoredRows(ticker),
        file_(file),
        layout_(layout),
        bitmap_(bitmap),
        stride_(static_cast<std::size_t>(rowStride(layout))),
        pixelBytes_(static_cast<std::size_t>(rowPixelBytes(layout))) {}

  const std::uint8_t* fetch(int stored) override {
    if (stored >= batchEnd_) readBatchFrom(stored);
    return tailOf(stored);
  }

 private:
  static constexpr std::size_t kBatchBytes = std::size_t{256} << 10;
  static constexpr std::size_t kMaxBuffers = 1024;  // IOV_MAX on Linux: one read call

  std::uint8_t* tailOf(int stored) noexcept {
    auto* row = reinterpret_cast<std::uint8_t*>(bitmap_.ScanLine(shownRow(layout_, stored)));
    return row + static_cast<std::size_t>(layout_.width) * sizeof(TColor) - pixelBytes_;
  }

  void readBatchFrom(int first) {
    const std::size_t padding = stride_ - pixelBytes_;
    std::size_t used = 0;
    int end = first;
    while (end < layout_.height && used + 2 <= kMaxBuffers &&
           (end == first || static_cast<std::size_t>(end - first) * stride_ < kBatchBytes)) {
      buffers_[used++] = {tailOf(end), pixelBytes_};
      if (padding > 0) buffers_[used++] = {scrap_.data(), padding};
      ++end;
    }
    const std::uint64_t offset = layout_.pixelOffset + static_cast<std::uint64_t>(first) * stride_;
    const std::ptrdiff_t got = file_.ReadAt(offset, std::span<iovec>(buffers_.data(), used));
    if (got < 0) throw EFOpenError(file_.Name(), systemErrorReason());
    // The size was checked on opening; a file cut short since then is as invalid as one cut before.
    const std::size_t needed = static_cast<std::size_t>(end - first - 1) * stride_ + pixelBytes_;
    if (static_cast<std::size_t>(got) < needed) throw EInvalidGraphic();
    batchEnd_ = end;
  }

  const InputFile& file_;
  const BmpLayout& layout_;
  TBitmap& bitmap_;
  const std::size_t stride_;
  const std::size_t pixelBytes_;
  int batchEnd_ = 0;
  std::array<iovec, kMaxBuffers> buffers_{};
  std::array<std::uint8_t, 4> scrap_{};
};

// Calls decodeRow(storedRow, bitmapRow) for each stored row, in file order.
template <typename RowDecoder>
void forEachRow(StoredRows& rows, const BmpLayout& layout, TBitmap& bitmap, RowDecoder decodeRow) {
  for (int stored = 0; stored < layout.height; ++stored) {
    TColor* out = bitmap.ScanLine(shownRow(layout, stored));
    decodeRow(rows.fetch(stored), out);
    if (stored % kRowsPerTick == kRowsPerTick - 1) rows.tick();
  }
}

// 1, 2, 4 or 8 bits per index, most significant bits first within each byte.
void decodeIndexed(StoredRows& rows, const BmpLayout& layout, TBitmap& bitmap) {
  const int width = layout.width;
  const int bits = layout.bitsPerPixel;
  const BmpPalette& palette = layout.palette;
  if (bits == 8) {
    forEachRow(rows, layout, bitmap, [&](const std::uint8_t* in, TColor* out) {
      for (int x = 0; x < width; ++x) out[x] = palette[in[x]];
    });
    return;
  }
  // A byte at a time: it is read whole before any of its pixels is written.
  const unsigned indexMask = (1u << bits) - 1;
  forEachRow(rows, layout, bitmap, [&](const std::uint8_t* in, TColor* out) {
    for (int x = 0; x < width; ++in) {
      const unsigned indices = *in;
      for (int shift = 8 - bits; shift >= 0 && x < width; shift -= bits) out[x++] = palette[(indices >> shift) & indexMask];
    }
  });
}

// Blue, green, red byte triples: the common case, kept to one tight loop per row.
void decodeBgr24(StoredRows& rows, const BmpLayout& layout, TBitmap& bitmap) {
  const int width = layout.width;
  forEachRow(rows, layout, bitmap, [width](const std::uint8_t* in, TColor* out) {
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

// Each channel is one whole byte of the pixel, as in nearly every 32-bit file.
bool channelsAreWholeBytes(const BmpLayout& layout) {
  return std::all_of(layout.channels.begin(), layout.channels.end(),
                     [](const BmpChannel& c) { return c.bits == 8 && c.shift % 8 == 0; });
}

std::uint32_t littleEndian32(const std::uint8_t* in) {
  return std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16 | std::uint32_t{in[3]} << 24;
}

// 16 or 32 bits per pixel, little-endian, split by the layout's channel masks.
void decodeMasked(StoredRows& rows, const BmpLayout& layout, TBitmap& bitmap) {
  const int width = layout.width;
  if (layout.bitsPerPixel == 32 && channelsAreWholeBytes(layout)) {
    // No table and no shifts: each channel is picked up as the byte it is.
    const int red = layout.channels[0].shift / 8;
    const int green = layout.channels[1].shift / 8;
    const int blue = layout.channels[2].shift / 8;
    forEachRow(rows, layout, bitmap, [&](const std::uint8_t* in, TColor* out) {
      for (int x = 0; x < width; ++x, in += 4) out[x] = rgbColor(in[red], in[green], in[blue]);
    });
    return;
  }
  const ChannelTo8Bits red(layout.channels[0]);
  const ChannelTo8Bits green(layout.channels[1]);
  const ChannelTo8Bits blue(layout.channels[2]);
  const auto toColor = [&](std::uint32_t pixel) { return rgbColor(red(pixel), green(pixel), blue(pixel)); };
  if (layout.bitsPerPixel == 16) {
    forEachRow(rows, layout, bitmap, [&](const std::uint8_t* in, TColor* out) {
      for (int x = 0; x < width; ++x, in += 2) out[x] = toColor(std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8);
    });
    return;
  }
  forEachRow(rows, layout, bitmap, [&](const std::uint8_t* in, TColor* out) {
    for (int x = 0; x < width; ++x, in += 4) out[x] = toColor(littleEndian32(in));
  });
}

void decodeUncompressed(StoredRows& rows, const BmpLayout& layout, TBitmap& bitmap) {
  if (layout.bitsPerPixel <= 8) {
    decodeIndexed(rows, layout, bitmap);
  } else if (layout.bitsPerPixel == 24) {
    decodeBgr24(rows, layout, bitmap);
  } else {
    decodeMasked(rows, layout, bitmap);
  }
}

// The RLE stream of a file in memory: everything from the pixel offset on, in one piece.
class RleInMemory final : public RleInput {
 public:
  explicit RleInMemory(std::span<const std::uint8_t> stream) : stream_(stream) {}
  std::span<const std::uint8_t> NextChunk() override { return std::exchange(stream_, {}); }

 private:
  std::span<const std::uint8_t> stream_;
};

// The RLE stream of a file, read on demand into one fixed buffer.
class RleFromFile final : public RleInput {
 public:
  RleFromFile(const InputFile& file, std::uint64_t offset) : file_(file), offset_(offset), buffer_(kBufferBytes) {}

  std::span<const std::uint8_t> NextChunk() override {
    const std::ptrdiff_t got = file_.ReadAt(offset_, buffer_);
    if (got < 0) throw EFOpenError(file_.Name(), systemErrorReason());
    offset_ += static_cast<std::uint64_t>(got);
    return std::span<const std::uint8_t>(buffer_).first(static_cast<std::size_t>(got));
  }

 private:
  static constexpr std::size_t kBufferBytes = std::size_t{64} << 10;

  const InputFile& file_;
  std::uint64_t offset_;
  std::vector<std::uint8_t> buffer_;
};

TBitmap decodeRlePicture(RleInput& input, const BmpLayout& layout, LoadEvents* events) {
  TBitmap bitmap;
  bitmap.SetSizeForOverwrite(layout.width, layout.height);  // the decoder writes every pixel
  ProgressTicker ticker(events);
  const bool endedEarly = decodeRle(input, layout, bitmap, &ticker);
  if (endedEarly && events != nullptr) events->endedEarly = true;
  return bitmap;
}

TBitmap allocateForRows(const BmpLayout& layout) {
  TBitmap bitmap;
  bitmap.SetSizeForOverwrite(layout.width, layout.height);  // every row is decoded in full
  return bitmap;
}

}  // namespace

TBitmap readBmp(std::span<const std::uint8_t> file, const LoadLimits& limits, LoadEvents* events) {
  const BmpLayout layout = readBmpLayout(file, file.size());
  checkPixelBudget(layout, limits.maxPixels);
  if (isRunLengthEncoded(layout)) {
    planMemory(layout, file.size(), limits, events);
    RleInMemory stream(file.subspan(static_cast<std::size_t>(layout.pixelOffset)));
    return decodeRlePicture(stream, layout, events);
  }
  checkRowsFitFile(layout, file.size());
  planMemory(layout, file.size(), limits, events);
  TBitmap bitmap = allocateForRows(layout);
  ProgressTicker ticker(events);
  RowsInMemory rows(file, layout, ticker);
  decodeUncompressed(rows, layout, bitmap);
  return bitmap;
}

TBitmap readBmp(const InputFile& file, const LoadLimits& limits, LoadEvents* events) {
  std::array<std::uint8_t, kBmpLayoutBytes> head{};
  const std::ptrdiff_t got = file.ReadAt(0, head);
  if (got < 0) throw EFOpenError(file.Name(), systemErrorReason());
  const BmpLayout layout = readBmpLayout(std::span(head).first(static_cast<std::size_t>(got)), file.Size());
  checkPixelBudget(layout, limits.maxPixels);
  if (isRunLengthEncoded(layout)) {
    planMemory(layout, file.Size(), limits, events);
    RleFromFile stream(file, layout.pixelOffset);
    return decodeRlePicture(stream, layout, events);
  }
  checkRowsFitFile(layout, file.Size());
  planMemory(layout, file.Size(), limits, events);
  TBitmap bitmap = allocateForRows(layout);
  ProgressTicker ticker(events);
  RowsFromFile rows(file, layout, bitmap, ticker);
  decodeUncompressed(rows, layout, bitmap);
  return bitmap;
}

void LoadBitmapFromFile(TBitmap& bitmap, const std::string& fileName, LoadEvents* events) {
  bitmap = readBmp(InputFile(fileName), LoadLimits{}, events);
}

}  // namespace tallyimaging
