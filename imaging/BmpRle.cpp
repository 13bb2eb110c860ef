// SPDX-License-Identifier: Apache-2.0
#include "BmpRle.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "InputLimits.h"

namespace tallyimaging {

namespace {

constexpr TColor kSkippedPixelColor = clBlack;

// Escape codes that follow a zero count byte; larger values start an absolute run.
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kDelta = 2;

std::uint64_t streamAllowance(const BmpLayout& layout) noexcept {
  return rleStreamAllowance(static_cast<std::uint64_t>(layout.width), static_cast<std::uint64_t>(layout.height));
}

// Writes count pixels of colour, exactly: the gaps the stream skips. Four at a time where SSE2 is
// there, the last four overlapping the ones before, so that no loop runs over the odd end.
void fillSolid(TColor* out, int count, TColor color) noexcept {
#if defined(__SSE2__)
  if (count >= 4) {
    const __m128i four = _mm_set1_epi32(static_cast<int>(color));
    for (int x = 0; x + 4 < count; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), four);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count - 4), four);
    return;
  }
#endif
  std::fill_n(out, count, color);
}

// The colours of a run, alternating from its first pixel on: two for RLE4, one twice for RLE8.
struct RunColors {
  TColor even;
  TColor odd;
};

// Writes a run of count pixels where room pixels are left in the row. Runs are short (a few dozen
// pixels), of every length, and cover the whole picture, so the work per run counts more than
// the work per pixel, and a loop over a run's odd end costs a mispredicted branch per run. Where
// the row has room, whole groups of four are stored instead, reaching up to 15 pixels past the
// run into pixels the decoder writes again later (the next run, or the fill of a gap).
void storeRun(TColor* out, int count, int room, RunColors colors) noexcept {
  int x = 0;
#if defined(__SSE2__)
  const auto even = static_cast<int>(colors.even);
  const auto odd = static_cast<int>(colors.odd);
  const __m128i four = _mm_setr_epi32(even, odd, even, odd);
  const auto store = [out, four](int at) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), four); };
  if (count <= 16 && room >= 16) {
    store(0), store(4), store(8), store(12);
    return;
  }
  if (room >= count + 3) {
    for (; x < count; x += 4) store(x);
    return;
  }
  for (; x + 4 <= count; x += 4) store(x);
#endif
  for (; x < count; ++x) out[x] = (x & 1) != 0 ? colors.odd : colors.even;
}

// The stream's bytes one at a time, fetched from the input as they are used up.
class StreamBytes {
 public:
  StreamBytes(RleInput& input, std::uint64_t allowance) noexcept : input_(input), allowance_(allowance) {}

  // The next byte, or -1 where the stream ends.
  int next() {
    if (pos_ == chunk_.size() && !refill()) return -1;
    return chunk_[pos_++];
  }

  // The stream ended because its data did, not because the allowance was used up.
  bool dataEnded() const noexcept { return dataEnded_; }

 private:
  bool refill() {
    if (allowance_ == 0) return false;
    chunk_ = input_.NextChunk();
    if (chunk_.size() > allowance_) chunk_ = chunk_.first(static_cast<std::size_t>(allowance_));
    allowance_ -= chunk_.size();
    pos_ = 0;
    dataEnded_ = chunk_.empty();
    return !chunk_.empty();
  }

  RleInput& input_;
  std::uint64_t allowance_;
  std::span<const std::uint8_t> chunk_;
  std::size_t pos_ = 0;
  bool dataEnded_ = false;
};

// Rows filled or commands decoded between ticks of the progress hook: each tick is a clock read.
constexpr int kRowsPerTick = 16;
constexpr int kCommandsPerTick = 4096;

// Walks the stream command by command. The position only ever moves on (right, or up a row), so
// each pixel is written once: the gaps that the stream skips are filled as the position passes
// them, and the rest of the picture at the end.
class RleDecoder {
 public:
  RleDecoder(RleInput& input, const BmpLayout& layout, TBitmap& bitmap, ProgressTicker* ticker) noexcept
      : bytes_(input, streamAllowance(layout)),
        layout_(layout),
        bitmap_(bitmap),
        nibbles_(layout.encoding == BmpEncoding::Rle4),
        ticker_(ticker) {}

  // Whether the data ran out before the end-of-bitmap record with pixels still to come.
  bool run() {
    const bool endedEarly = !decodeCommands() && bytes_.dataEnded() && !pastTheLastPixel();
    fillSkippedUpTo(layout_.height, 0);
    return endedEarly;
  }

 private:
  // False where the stream ended before the picture did or its end-of-bitmap record came.
  bool decodeCommands() {
    int untilTick = kCommandsPerTick;
    while (y_ < layout_.height) {
      if (--untilTick == 0) {
        untilTick = kCommandsPerTick;
        tick();
      }
      const int count = bytes_.next();
      const int value = bytes_.next();
      if (value < 0) return false;
      if (count > 0) {
        writeEncodedRun(count, static_cast<std::uint8_t>(value));
      } else if (value == kEndOfLine) {
        moveTo(0, y_ + 1);
      } else if (value == kEndOfBitmap) {
        return true;
      } else if (value == kDelta) {
        if (!moveByDelta()) return false;
      } else if (!writeAbsoluteRun(value)) {
        return false;
      }
    }
    return true;
  }

  // The position is beyond every pixel: the last row is written to its end.
  bool pastTheLastPixel() const noexcept { return y_ >= layout_.height || (y_ == layout_.height - 1 && x_ >= layout_.width); }

  void tick() {
    if (ticker_ != nullptr) ticker_->tick();
  }

  // Row y of the stream, which counts from the bottom of the picture.
  TColor* row(int y) noexcept { return bitmap_.ScanLine(layout_.height - 1 - y); }

  void moveTo(int x, int y) noexcept {
    x_ = x;
    if (y != y_) currentRow_ = row(y);  // null above the picture, where nothing is written
    y_ = y;
  }

  // Pixels of the current row still free to the right of x_.
  int room() const noexcept { return layout_.width - x_; }

  void advance(int pixels) noexcept { x_ = pixels >= room() ? layout_.width : x_ + pixels; }

  // Writes the skipped colour from the end of the last write up to (x, y) of the stream.
  void fillSkippedUpTo(int y, int x) {
    while (filledY_ < y) {
      TColor* line = row(filledY_);
      fillSolid(line + filledX_, layout_.width - filledX_, kSkippedPixelColor);
      ++filledY_;
      filledX_ = 0;
      if (filledY_ % kRowsPerTick == 0) tick();
    }
    if (filledY_ < layout_.height && filledX_ < x) {
      TColor* line = row(filledY_);
      fillSolid(line + filledX_, x - filledX_, kSkippedPixelColor);
      filledX_ = x;
    }
  }

  // The pixels from x_ on that the next write covers, after the gap before them is filled.
  TColor* startWrite() {
    if (filledX_ != x_ || filledY_ != y_) fillSkippedUpTo(y_, x_);
    return currentRow_ + x_;
  }
  void endWrite(int written) noexcept { filledX_ = x_ + written; }

  // count pixels of one byte: RLE8 repeats it, RLE4 alternates its high and low nibble.
  void writeEncodedRun(int count, std::uint8_t value) {
    const int shown = std::min(count, room());
    TColor* out = startWrite();
    const BmpPalette& palette = layout_.palette;
    const RunColors colors = nibbles_ ? RunColors{palette[value >> 4], palette[value & 0x0F]}
                                        : RunColors{palette[value], palette[value]};
    storeRun(out, shown, room(), colors);
    endWrite(shown);
    advance(count);
  }

  // count literal pixels, padded to a whole number of 16-bit words; false when the stream ends
  // inside it (the pixels it did hold are kept).
  bool writeAbsoluteRun(int count) {
    const int bytes = nibbles_ ? (count + 1) / 2 : count;
    const int shown = std::min(count, room());
    TColor* out = startWrite();
    int written = 0;
    for (int i = 0; i < bytes; ++i) {
      const int byte = bytes_.next();
      if (byte < 0) {
        endWrite(written);
        return false;
      }
      if (nibbles_) {
        if (written < shown) out[written++] = layout_.palette[byte >> 4];
        if (written < shown && 2 * i + 1 < count) out[written++] = layout_.palette[byte & 0x0F];
      } else if (written < shown) {
        out[written++] = layout_.palette[byte];
      }
    }
    endWrite(written);
    if ((bytes & 1) != 0 && bytes_.next() < 0) return false;
    advance(count);
    return true;
  }

  // Moves right and up; false when the stream ends inside the command.
  bool moveByDelta() {
    const int right = bytes_.next();
    const int up = bytes_.next();
    if (up < 0) return false;
    advance(right);
    moveTo(x_, std::min(y_ + up, layout_.height));
    return true;
  }

  StreamBytes bytes_;
  const BmpLayout& layout_;
  TBitmap& bitmap_;
  const bool nibbles_;
  ProgressTicker* ticker_;
  int x_ = 0;
  int y_ = 0;
  TColor* currentRow_ = row(0);
  int filledX_ = 0;  // everything before (filledX_, filledY_) in stream order is written
  int filledY_ = 0;
};

}  // namespace

bool decodeRle(RleInput& input, const BmpLayout& layout, TBitmap& bitmap, ProgressTicker* ticker) {
  return RleDecoder(input, layout, bitmap, ticker).run();
}

}  // namespace tallyimaging
