// Tallyread: reads a Code 39 barcode from a bitmap in memory.
//
// The whole binary interface of the library is the one function getImage39Code. The bitmap type
// below is inline so that a program builds, fills and owns its bitmaps without calling into the
// library; both sides must be built with the same C++ standard library (the bitmap holds a
// std::vector).
#ifndef TALLYREAD_H
#define TALLYREAD_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

// A colour as the canvas reports it: red in the low byte, then green, then blue; the top byte is 0.
using TColor = std::uint32_t;

inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clBlack = 0x00000000;
// What the canvas reports for a coordinate outside the bitmap: every channel byte reads 255.
inline constexpr TColor clInvalidColor = 0xFFFFFFFF;

// Builds a colour from its three channels (0 to 255 each).
constexpr TColor rgbColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) noexcept {
  return TColor{red} | (TColor{green} << 8) | (TColor{blue} << 16);
}

// Storage for pixels that leaves new elements uninitialised: loaders that write every pixel
// should not pay for filling them first. Everything else is std::allocator's.
template <class T>
struct TPixelAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TPixelAllocator<U>;
  };
  TPixelAllocator() noexcept = default;
  template <class U>
  TPixelAllocator(const TPixelAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// The drawing surface of a bitmap: per-pixel query and write. It lives inside its TBitmap.
class TCanvas {
 public:
  // Colour of pixel (x, y); clInvalidColor when x or y is negative or not below Width / Height.
  TColor Pixels(int x, int y) const noexcept {
    if (!contains(x, y)) return clInvalidColor;
    return pixels_[index(x, y)] & 0x00FFFFFF;
  }
  // Sets pixel (x, y) to a colour (its top byte is dropped); a coordinate outside is ignored.
  void SetPixel(int x, int y, TColor color) noexcept {
    if (contains(x, y)) pixels_[index(x, y)] = color & 0x00FFFFFF;
  }

 private:
  friend class TBitmap;

  bool contains(int x, int y) const noexcept { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  std::size_t index(int x, int y) const noexcept {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<TColor, TPixelAllocator<TColor>> pixels_;  // row-major, top row first, Width per row
};

// A picture of Width x Height pixels held in memory; a default-constructed bitmap is empty (0 x 0).
class TBitmap {
 public:
  // Width in pixels (0 for an empty bitmap).
  int Width() const noexcept { return canvas_.width_; }
  // Height in pixels (0 for an empty bitmap).
  int Height() const noexcept { return canvas_.height_; }
  // Drawing surface for pixel queries and writes.
  const TCanvas& Canvas() const noexcept { return canvas_; }
  // Drawing surface for pixel queries and writes.
  TCanvas& Canvas() noexcept { return canvas_; }

  // Resizes, keeping the pixels both sizes share and making new ones white; negative sizes throw.
  void SetSize(int width, int height) {
    requireSize(width, height);
    if (width == canvas_.width_ && height == canvas_.height_) return;
    std::vector<TColor, TPixelAllocator<TColor>> resized(pixelCount(width, height), clWhite);
    const int keptWidth = width < canvas_.width_ ? width : canvas_.width_;
    const int keptHeight = height < canvas_.height_ ? height : canvas_.height_;
    for (int y = 0; y < keptHeight; ++y) {
      const TColor* from = ScanLine(y);
      TColor* to = resized.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      for (int x = 0; x < keptWidth; ++x) to[x] = from[x];
    }
    adopt(std::move(resized), width, height);
  }

  // Resizes with every pixel left unset, for loaders that write each one before it is read.
  void SetSizeForOverwrite(int width, int height) {
    requireSize(width, height);
    adopt(std::vector<TColor, TPixelAllocator<TColor>>(pixelCount(width, height)), width, height);
  }

  // Row y (0 <= y < Height) as Width colours, for fast filling and reading; nullptr outside.
  TColor* ScanLine(int y) noexcept { return rowStart(y); }
  // Row y (0 <= y < Height) as Width colours, nullptr outside; channels are the three low bytes.
  const TColor* ScanLine(int y) const noexcept { return const_cast<TBitmap*>(this)->rowStart(y); }

 private:
  static void requireSize(int width, int height) {
    if (width < 0 || height < 0) throw std::invalid_argument("bitmap size must not be negative");
  }
  void adopt(std::vector<TColor, TPixelAllocator<TColor>>&& pixels, int width, int height) noexcept {
    canvas_.pixels_ = std::move(pixels);
    canvas_.width_ = width;
    canvas_.height_ = height;
  }
  static std::size_t pixelCount(int width, int height) noexcept {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  }
  TColor* rowStart(int y) noexcept {
    if (y < 0 || y >= canvas_.height_) return nullptr;
    return canvas_.pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas_.width_);
  }

  TCanvas canvas_;
};

#if defined(TALLYREAD_BUILDING_LIBRARY)
#define TALLYREAD_API __attribute__((visibility("default")))
#else
#define TALLYREAD_API
#endif

// Decodes the Code 39 symbol in the bitmap and returns the characters between its start and stop
// characters, or "" when no valid symbol is found (also for a null or empty bitmap). Never null.
// The text belongs to the library and stays valid on the calling thread until its next call.
extern "C" TALLYREAD_API const char* getImage39Code(const TBitmap* bitmap);

#endif  // TALLYREAD_H
