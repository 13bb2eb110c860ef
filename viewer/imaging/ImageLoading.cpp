/*
 * Dispatches on the filter number to fill a local bitmap, which a throw discards; JPEG takes two
 * steps, header parsing on load and pixel decoding on assignment.
 */
#include "ImageLoading.h"

#include <stdexcept>

#include "BmpReader.h"
#include "JpegImage.h"

namespace tallyglass {

TBitmap Load(const std::string& fileName, int filterIndex) {
  TBitmap bitmap;
  switch (filterIndex) {
    case kFilterBmp:
      LoadBitmapFromFile(bitmap, fileName);
      break;
    case kFilterJpeg: {
      TJPEGImage jpeg;
      jpeg.LoadFromFile(fileName);
      jpeg.AssignTo(bitmap);
      break;
    }
    default:
      throw std::invalid_argument("unknown file type filter " + std::to_string(filterIndex));
  }
  return bitmap;
}

}  // namespace tallyglass
