// SPDX-License-Identifier: Apache-2.0
#include "InputLimits.h"

#include "GraphicsErrors.h"

namespace tallyimaging {

void checkPixelBudget(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels) {
  // Both come from 32-bit fields, so the product fits.
  if (width * height > maxPixels) throw EImageTooLarge(width, height, maxPixels);
}

void checkJpegDataCoversPicture(std::uint64_t fileBytes, bool arithmeticCoded, std::uint64_t width,
                                std::uint64_t height, std::uint64_t pictureBlocks) {
  if (arithmeticCoded) return;
  const std::uint64_t neededBytes = (pictureBlocks + kMaxBlocksPerByte - 1) / kMaxBlocksPerByte;
  if (fileBytes < neededBytes) throw EJPEGTooShort(fileBytes, width, height, neededBytes);
}

}  // namespace tallyimaging
