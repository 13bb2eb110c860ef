// SPDX-License-Identifier: Apache-2.0
#include "InputLimits.h"

#include "GraphicsErrors.h"

namespace tallyimaging {

namespace {

// free + perByte x fileBytes, or UINT64_MAX where that does not fit.
std::uint64_t allowance(std::uint64_t free, std::uint64_t perByte, std::uint64_t fileBytes) noexcept {
  // Dividing the room left above free tests for overflow without overflowing, and rounding down
  // keeps the test exact. A zero perByte must skip the division; the result is then just free. A
  // saturated allowance can never be exceeded, so it works as no limit.
  if (perByte != 0 && fileBytes > (UINT64_MAX - free) / perByte) return UINT64_MAX;
  return free + perByte * fileBytes;
}

}  // namespace

void checkPixelBudget(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels) {
  // Both come from 32-bit fields, so the product fits.
  if (width * height > maxPixels) throw EImageTooLarge(width, height, maxPixels);
}

void checkJpegDataCoversPicture(std::uint64_t fileBytes, bool arithmeticCoded, std::uint64_t width,
                                std::uint64_t height, std::uint64_t pictureBlocks) {
  if (arithmeticCoded) return;
  // Rounds up, so 64 blocks need 1 byte and 65 need 2.
  const std::uint64_t neededBytes = (pictureBlocks + kMaxBlocksPerByte - 1) / kMaxBlocksPerByte;
  if (fileBytes < neededBytes) throw EJPEGTooShort(fileBytes, width, height, neededBytes);
}

std::uint64_t LoadLimits::memoryAllowance(std::uint64_t fileBytes) const noexcept {
  return allowance(freeMemoryBytes, memoryBytesPerFileByte, fileBytes);
}

std::uint64_t LoadLimits::workAllowance(std::uint64_t fileBytes) const noexcept {
  return allowance(freeWork, workPerFileByte, fileBytes);
}

// Only neededBytes is compared; width and height just go into the error. Needing exactly the
// allowance passes.
void checkMemoryAllowance(std::uint64_t fileBytes, std::uint64_t width, std::uint64_t height,
                          std::uint64_t neededBytes, const LoadLimits& limits) {
  const std::uint64_t allowed = limits.memoryAllowance(fileBytes);
  if (neededBytes > allowed) throw EPictureTooLargeForFile(fileBytes, width, height, neededBytes, allowed);
}

// With the default limits a file of 1000 bytes may cost 700,620,000 units. Plan checks the scans
// it finds ahead of decoding here, and monitorDecoding holds the scans libjpeg starts to the same
// allowance.
void checkWorkAllowance(std::uint64_t fileBytes, std::uint64_t neededWork, const LoadLimits& limits) {
  const std::uint64_t allowed = limits.workAllowance(fileBytes);
  if (neededWork > allowed) throw EJPEGTooMuchWork(fileBytes, neededWork, allowed);
}

}  // namespace tallyimaging
