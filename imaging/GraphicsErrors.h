// SPDX-License-Identifier: Apache-2.0
// Every error raised while a picture file is read. The viewer shows what() to the user as it
// stands. The limits behind the last three are in InputLimits.h.
#ifndef TALLY_IMAGING_GRAPHICS_ERRORS_H
#define TALLY_IMAGING_GRAPHICS_ERRORS_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace tallyimaging {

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

// The file could not be opened or read. what() is the fixed message the window shows; reason()
// says why ("No such file or directory", "not a regular file", ...), for whoever can show more.
class EFOpenError : public Exception {
 public:
  EFOpenError(const std::string& fileName, std::string reason)
      : Exception("Cannot open file " + fileName), reason_(std::move(reason)) {}
  const std::string& reason() const noexcept { return reason_; }

 private:
  std::string reason_;
};

// Why the last system call on this thread failed, in the system's words (errno's text).
std::string systemErrorReason();

// The picture declares more pixels than the loader agrees to hold.
class EImageTooLarge : public Exception {
 public:
  EImageTooLarge(std::uint64_t width, std::uint64_t height, std::uint64_t limit)
      : Exception("Image is too large: " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels, the limit is " + std::to_string(limit) + " pixels") {}
};

// A file whose scans together would decode its picture more often than the limit allows.
class EJPEGTooManyPasses : public Exception {
 public:
  explicit EJPEGTooManyPasses(int limit)
      : Exception("JPEG file needs more than " + std::to_string(limit) + " passes over its picture to decode") {}
};

// A file that holds far too little data for the size its header declares.
class EJPEGTooShort : public Exception {
 public:
  EJPEGTooShort(std::uint64_t bytes, std::uint64_t width, std::uint64_t height, std::uint64_t neededBytes)
      : Exception("JPEG file of " + std::to_string(bytes) + " bytes is too short for a " + std::to_string(width) +
                  " x " + std::to_string(height) + " picture (at least " + std::to_string(neededBytes) +
                  " bytes)") {}
};

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_GRAPHICS_ERRORS_H
