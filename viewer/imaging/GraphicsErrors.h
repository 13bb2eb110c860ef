// Errors raised while a picture file is read. The viewer shows what() to the user as it stands.
#ifndef TALLYGLASS_GRAPHICS_ERRORS_H
#define TALLYGLASS_GRAPHICS_ERRORS_H

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tallyglass {

// Base of every error that loading a picture raises.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file is not a BMP this reader accepts.
class EInvalidGraphic : public Exception {
 public:
  EInvalidGraphic() : Exception("Bitmap image is not valid") {}
};

// libjpeg refused the file; code is libjpeg's own message number.
class EJPEG : public Exception {
 public:
  explicit EJPEG(int code) : Exception("JPEG error #" + std::to_string(code)), code_(code) {}
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// The file could not be opened or read.
class EFOpenError : public Exception {
 public:
  explicit EFOpenError(const std::string& fileName) : Exception("Cannot open file " + fileName) {}
};

// The picture declares more pixels than the loader agrees to hold.
class EImageTooLarge : public Exception {
 public:
  EImageTooLarge(std::uint64_t width, std::uint64_t height, std::uint64_t limit)
      : Exception("Image is too large: " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels, the limit is " + std::to_string(limit) + " pixels") {}
};

// Most pixels a loaded picture may have (2^28, 1 GiB of pixel storage); checked before any
// pixel storage is allocated.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 28;

}  // namespace tallyglass

#endif  // TALLYGLASS_GRAPHICS_ERRORS_H
