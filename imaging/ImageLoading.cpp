// SPDX-License-Identifier: Apache-2.0
#include "ImageLoading.h"

#include <stdexcept>
#include <utility>

#include "BmpReader.h"
#include "GraphicsErrors.h"
#include "JpegImage.h"

namespace tallyimaging {

// Turns a picture file into a bitmap, or into a Picture for finding, by the type the caller picked
// in the open dialog. Both entry points check the filter index before they open the file, then
// move the InputFile into the reader for that type.
TBitmap readBmpFile(InputFile file, LoadEvents* events) { return readBmp(file, LoadLimits{}, events); }

TBitmap readJpegFile(InputFile file, LoadEvents* events) {
  TJPEGImage jpeg;
  jpeg.LoadFromFile(std::move(file));
  TBitmap bitmap;
  jpeg.AssignTo(bitmap, events);
  return bitmap;
}

Picture readBmpFileForFinding(InputFile file, LoadEvents* events) {
  return Picture(readBmpFile(std::move(file), events));
}

Picture readJpegFileForFinding(InputFile file, LoadEvents* events) {
  TJPEGImage jpeg;
  jpeg.LoadFromFile(std::move(file));
  // Decodes straight to a Picture, with no TBitmap in between as in readJpegFile.
  return jpeg.DecodeForFinding(events);
}

// ---- The window's open dialog ----------------------------------------------------------------

std::string openDialogFilter() {
  std::string filter;
  for (const DialogFileType& type : kDialogFileTypes) {
    // An empty filter marks the first entry, so the result is "BMP|*.Bmp|JPG|*.jpg" with no bar at
    // either end.
    if (!filter.empty()) filter += '|';
    filter.append(type.filterName).append("|").append(type.pattern);
  }
  return filter;
}

namespace {

const DialogFileType& dialogTypeOf(int filterIndex) {
  // Testing below 1 first keeps negatives out of the unsigned cast; with two entries, 0 and 3 both
  // throw.
  if (filterIndex < 1 || static_cast<std::size_t>(filterIndex) > kDialogFileTypes.size()) {
    throw std::invalid_argument("unknown file type filter " + std::to_string(filterIndex));
  }
  return kDialogFileTypes[static_cast<std::size_t>(filterIndex) - 1];
}

}  // namespace

TBitmap Load(const std::string& fileName, int filterIndex, LoadEvents* events) {
  const DialogFileType& type = dialogTypeOf(filterIndex);
  return type.read(InputFile(fileName), events);
}

Picture LoadForFinding(const std::string& fileName, int filterIndex, LoadEvents* events) {
  // Called only for its throw: without it, index 3 would be read as a BMP below.
  dialogTypeOf(filterIndex);
  InputFile file(fileName);
  return filterIndex == kFilterJpeg ? readJpegFileForFinding(std::move(file), events)
                                    : readBmpFileForFinding(std::move(file), events);
}

}  // namespace tallyimaging
