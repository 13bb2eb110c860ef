// SPDX-License-Identifier: Apache-2.0
// Every error raised while a picture file is read. The viewer shows what() to the user as it
// stands. The limits behind the last five are in InputLimits.h.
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

// A picture whose load would hold more memory than a file of its size is allowed: a few bytes
// that declare a huge picture.
class EPictureTooLargeForFile : public Exception {
 public:
  EPictureTooLargeForFile(std::uint64_t fileBytes, std::uint64_t width, std::uint64_t height, std::uint64_t neededBytes,
                          std::uint64_t allowedBytes)
      : Exception("File of " + std::to_string(fileBytes) + " bytes is too small for a " + std::to_string(width) + " x " +
                  std::to_string(height) + " picture: loading it needs " + std::to_string((neededBytes + kMiB - 1) / kMiB) +
                  " MiB of memory, the limit for its size is " + std::to_string(allowedBytes / kMiB) + " MiB") {}

 private:
  // What is needed rounded up, the limit down, so that the figures never make a refusal look wrong.
  static constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
};

// A Huffman-coded file that holds far too little data for the size its header declares.
class EJPEGTooShort : public Exception {
 public:
  EJPEGTooShort(std::uint64_t bytes, std::uint64_t width, std::uint64_t height, std::uint64_t neededBytes)
      : Exception("JPEG file of " + std::to_string(bytes) + " bytes is too short for a " + std::to_string(width) +
                  " x " + std::to_string(height) + " picture (at least " + std::to_string(neededBytes) +
                  " bytes)") {}
};

// A JPEG file whose scans would take more decoding work than a file of its size is allowed; the
// work is counted up to the scan that passes the limit.
class EJPEGTooMuchWork : public Exception {
 public:
  EJPEGTooMuchWork(std::uint64_t fileBytes, std::uint64_t neededUnits, std::uint64_t allowedUnits)
      : Exception("JPEG file of " + std::to_string(fileBytes) + " bytes needs at least " +
                  std::to_string((neededUnits + kMillion - 1) / kMillion) +
                  " million units of decoding work, the limit for its size is " + std::to_string(allowedUnits / kMillion) +
                  " million") {}

 private:
  static constexpr std::uint64_t kMillion = 1'000'000;
};

// A JPEG file with more to read before its frame header than tables and markers ever take.
class EJPEGTooMuchBeforeFrame : public Exception {
 public:
  explicit EJPEGTooMuchBeforeFrame(std::uint64_t limit)
      : Exception("JPEG file has more than " + std::to_string(limit) +
                  " bytes to read before its frame header (metadata segments skipped do not count)") {}
};

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_GRAPHICS_ERRORS_H
