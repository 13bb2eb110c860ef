// SPDX-License-Identifier: Apache-2.0
#include <ZXing/ReadBarcode.h>

#include <algorithm>

#include "Peers.h"

namespace tallybench {

// Counts the Code 39 symbols zxing-cpp reads. The view borrows the picture's pixels, one byte each
// and width bytes a row, and results that are not valid are left out of the count.
int zxingRead(const GreyPicture& picture) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::Code39);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  const ZXing::ImageView view(picture.pixels.data(), picture.width, picture.height, ZXing::ImageFormat::Lum,
                              picture.width);
  const ZXing::Results results = ZXing::ReadBarcodes(view, hints);
  return static_cast<int>(std::count_if(results.begin(), results.end(), [](const ZXing::Result& r) { return r.isValid(); }));
}

}  // namespace tallybench
