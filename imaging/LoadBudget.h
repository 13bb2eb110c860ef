// SPDX-License-Identifier: Apache-2.0
// The bounds that tie what a PNG or TIFF load may do to the size of its file: a small file never
// costs much memory or time, however large a picture its header declares.
#ifndef TALLY_IMAGING_LOAD_BUDGET_H
#define TALLY_IMAGING_LOAD_BUDGET_H

#include <cstdint>
#include <string>

#include "GraphicsErrors.h"
#include "InputLimits.h"

namespace tallyimaging {

// What a load may hold is the one memory allowance of every loader (LoadLimits::memoryAllowance in
// InputLimits.h); what follows bounds the decoding that PNG and TIFF data may ask for.

// A picture whose compressed data could not hold what its header declares. holder names the
// data: "PNG file", "TIFF page data".
class ECompressedDataTooShort : public Exception {
 public:
  ECompressedDataTooShort(const std::string& holder, std::uint64_t dataBytes, std::uint64_t width, std::uint64_t height,
                          std::uint64_t neededBytes)
      : Exception(holder + " of " + std::to_string(dataBytes) + " bytes is too short for a " +
                  std::to_string(width) + " x " + std::to_string(height) + " picture (at least " +
                  std::to_string(neededBytes) + " bytes)") {}
};

// The decoding work a file of fileBytes may ask for, counted as the bytes its codec gives plus the
// bytes its pictures get (about 2 ns each at worst, for deflate or LZW data that gives a thousand
// bytes a byte and RGB turned into 32-bit pixels: about 0.5 s for the free part and as much for
// each MiB of the file).
struct WorkAllowance {
  std::uint64_t free = std::uint64_t{256} << 20;
  std::uint64_t perFileByte = 256;
};

constexpr std::uint64_t loadWorkAllowance(std::uint64_t fileBytes, const WorkAllowance& allowance = {}) noexcept {
  if (allowance.perFileByte != 0 && fileBytes > (UINT64_MAX - allowance.free) / allowance.perFileByte) return UINT64_MAX;
  return allowance.free + allowance.perFileByte * fileBytes;
}

constexpr std::uint64_t decodingWork(std::uint64_t decodedBytes, std::uint64_t pictureBytes) noexcept {
  return decodedBytes + pictureBytes;
}

// A file that asks for more decoding, its pages together, than its size allows.
class ETooMuchDecoding : public Exception {
 public:
  ETooMuchDecoding(std::uint64_t fileBytes, std::uint64_t work, std::uint64_t limit)
      : Exception("File of " + std::to_string(fileBytes) + " bytes asks for " + std::to_string(work) +
                  " bytes of decoding; the limit for a file of its size is " + std::to_string(limit)) {}
};

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_LOAD_BUDGET_H
