#include "BmpRle.h"

#include <algorithm>

namespace tallyglass {

namespace {

// Escape codes that follow a zero count byte; larger values start an absolute run.
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kDelta = 2;

// Walks the stream command by command. Every command consumes at least two bytes, so decoding
// ends after at most size / 2 commands, whatever the stream says.
class RleDecoder {
 public:
  RleDecoder(std::span<const std::uint8_t> data, const BmpLayout& layout, TBitmap& bitmap) noexcept
      : data_(data), layout_(layout), bitmap_(bitmap), nibbles_(layout.encoding == BmpEncoding::Rle4) {}

  void run() noexcept {
    while (y_ < layout_.height && remaining() >= 2) {
      const std::uint8_t count = data_[pos_];
      const std::uint8_t value = data_[pos_ + 1];
      pos_ += 2;
      if (count > 0) {
        writeEncodedRun(count, value);
      } else if (value == kEndOfLine) {
        x_ = 0;
        ++y_;
      } else if (value == kEndOfBitmap) {
        return;
      } else if (value == kDelta) {
        if (!moveByDelta()) return;
      } else {
        writeAbsoluteRun(value);
      }
    }
  }

 private:
  std::size_t remaining() const noexcept { return data_.size() - pos_; }

  // Row y_ of the stream, which counts from the bottom of the picture.
  TColor* row() noexcept { return bitmap_.ScanLine(layout_.height - 1 - y_); }

  // Pixels of the current row still free to the right of x_.
  int room() const noexcept { return layout_.width - x_; }

  void advance(int pixels) noexcept { x_ = pixels >= room() ? layout_.width : x_ + pixels; }

  // count pixels of one byte: RLE8 repeats it, RLE4 alternates its high and low nibble.
  void writeEncodedRun(int count, std::uint8_t value) noexcept {
    const int shown = std::min(count, room());
    TColor* out = row() + x_;
    if (nibbles_) {
      const TColor colours[2] = {layout_.palette[value >> 4], layout_.palette[value & 0x0F]};
      for (int i = 0; i < shown; ++i) out[i] = colours[i & 1];
    } else {
      std::fill(out, out + shown, layout_.palette[value]);
    }
    advance(count);
  }

  // count literal pixels, padded to a whole number of 16-bit words.
  void writeAbsoluteRun(int count) noexcept {
    const std::size_t bytes = nibbles_ ? (static_cast<std::size_t>(count) + 1) / 2 : static_cast<std::size_t>(count);
    const std::size_t present = std::min(bytes, remaining());
    const int available = static_cast<int>(nibbles_ ? present * 2 : present);
    const int shown = std::min({count, room(), available});
    const std::uint8_t* in = data_.data() + pos_;
    TColor* out = row() + x_;
    for (int i = 0; i < shown; ++i) {
      const std::uint8_t index = nibbles_ ? ((i & 1) ? in[i / 2] & 0x0F : in[i / 2] >> 4) : in[i];
      out[i] = layout_.palette[index];
    }
    pos_ += std::min(bytes + (bytes & 1), remaining());
    advance(count);
  }

  // Moves right and up; false when the stream ends inside the command.
  bool moveByDelta() noexcept {
    if (remaining() < 2) return false;
    advance(data_[pos_]);
    y_ = static_cast<int>(std::min<long long>(static_cast<long long>(y_) + data_[pos_ + 1], layout_.height));
    pos_ += 2;
    return true;
  }

  std::span<const std::uint8_t> data_;
  const BmpLayout& layout_;
  TBitmap& bitmap_;
  const bool nibbles_;
  std::size_t pos_ = 0;
  int x_ = 0;
  int y_ = 0;
};

}  // namespace

void decodeRle(std::span<const std::uint8_t> data, const BmpLayout& layout, TBitmap& bitmap) noexcept {
  RleDecoder(data, layout, bitmap).run();
}

}  // namespace tallyglass
