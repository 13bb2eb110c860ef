#include "BmpRle.h"

#include <algorithm>

namespace tallyglass {

namespace {

constexpr TColor kSkippedPixelColour = clBlack;

// Escape codes that follow a zero count byte; larger values start an absolute run.
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kDelta = 2;

// The costliest honest encoding spends 4 bytes on each pixel (a delta per pixel skipped) and 4 on
// each row (a delta or end of line), plus the end of the bitmap. Commands beyond that could only
// repeat moves that go nowhere, so the stream is taken to end there.
std::uint64_t streamAllowance(const BmpLayout& layout) noexcept {
  const auto width = static_cast<std::uint64_t>(layout.width);
  const auto height = static_cast<std::uint64_t>(layout.height);
  return 4 * (width * height + height + 1);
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

 private:
  bool refill() {
    if (allowance_ == 0) return false;
    chunk_ = input_.NextChunk();
    if (chunk_.size() > allowance_) chunk_ = chunk_.first(static_cast<std::size_t>(allowance_));
    allowance_ -= chunk_.size();
    pos_ = 0;
    return !chunk_.empty();
  }

  RleInput& input_;
  std::uint64_t allowance_;
  std::span<const std::uint8_t> chunk_;
  std::size_t pos_ = 0;
};

// Walks the stream command by command. The position only ever moves on (right, or up a row), so
// each pixel is written once: the gaps that the stream skips are filled as the position passes
// them, and the rest of the picture at the end.
class RleDecoder {
 public:
  RleDecoder(RleInput& input, const BmpLayout& layout, TBitmap& bitmap) noexcept
      : bytes_(input, streamAllowance(layout)),
        layout_(layout),
        bitmap_(bitmap),
        nibbles_(layout.encoding == BmpEncoding::Rle4) {}

  void run() {
    decodeCommands();
    fillSkippedUpTo(layout_.height, 0);
  }

 private:
  void decodeCommands() {
    while (y_ < layout_.height) {
      const int count = bytes_.next();
      const int value = bytes_.next();
      if (value < 0) return;
      if (count > 0) {
        writeEncodedRun(count, static_cast<std::uint8_t>(value));
      } else if (value == kEndOfLine) {
        x_ = 0;
        ++y_;
      } else if (value == kEndOfBitmap) {
        return;
      } else if (value == kDelta) {
        if (!moveByDelta()) return;
      } else if (!writeAbsoluteRun(value)) {
        return;
      }
    }
  }

  // Row y of the stream, which counts from the bottom of the picture.
  TColor* row(int y) noexcept { return bitmap_.ScanLine(layout_.height - 1 - y); }

  // Pixels of the current row still free to the right of x_.
  int room() const noexcept { return layout_.width - x_; }

  void advance(int pixels) noexcept { x_ = pixels >= room() ? layout_.width : x_ + pixels; }

  // Writes the skipped colour from the end of the last write up to (x, y) of the stream.
  void fillSkippedUpTo(int y, int x) noexcept {
    while (filledY_ < y) {
      TColor* line = row(filledY_);
      std::fill(line + filledX_, line + layout_.width, kSkippedPixelColour);
      ++filledY_;
      filledX_ = 0;
    }
    if (filledY_ < layout_.height && filledX_ < x) {
      TColor* line = row(filledY_);
      std::fill(line + filledX_, line + x, kSkippedPixelColour);
      filledX_ = x;
    }
  }

  // The pixels from x_ on that the next write covers, after the gap before them is filled.
  TColor* startWrite() noexcept {
    fillSkippedUpTo(y_, x_);
    return row(y_) + x_;
  }
  void endWrite(int written) noexcept { filledX_ = x_ + written; }

  // count pixels of one byte: RLE8 repeats it, RLE4 alternates its high and low nibble.
  void writeEncodedRun(int count, std::uint8_t value) noexcept {
    const int shown = std::min(count, room());
    TColor* out = startWrite();
    if (nibbles_) {
      const TColor colours[2] = {layout_.palette[value >> 4], layout_.palette[value & 0x0F]};
      for (int i = 0; i < shown; ++i) out[i] = colours[i & 1];
    } else {
      std::fill(out, out + shown, layout_.palette[value]);
    }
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
    y_ = std::min(y_ + up, layout_.height);
    return true;
  }

  StreamBytes bytes_;
  const BmpLayout& layout_;
  TBitmap& bitmap_;
  const bool nibbles_;
  int x_ = 0;
  int y_ = 0;
  int filledX_ = 0;  // everything before (filledX_, filledY_) in stream order is written
  int filledY_ = 0;
};

}  // namespace

void decodeRle(RleInput& input, const BmpLayout& layout, TBitmap& bitmap) { RleDecoder(input, layout, bitmap).run(); }

}  // namespace tallyglass
