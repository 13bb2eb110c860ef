// SPDX-License-Identifier: Apache-2.0
// JPEG pictures through libjpeg, converted into a TBitmap on assignment, or into grey pixels for
// the finding path.
#ifndef TALLY_IMAGING_JPEG_IMAGE_H
#define TALLY_IMAGING_JPEG_IMAGE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "GraphicsErrors.h"
#include "ImageLoading.h"
#include "InputFile.h"
#include "InputLimits.h"
#include "Picture.h"
#include "Tallyread.h"

namespace tallyimaging {

namespace jpeg {
class Decompressor;

// The whole of a load after the decompressor is set up: the header, the limits, the reservation
// of the memory it holds, the decoding, and the events. The window's RGB picture, or grey for the
// finding path where libjpeg can give it (the RGB picture otherwise).
TBitmap decodeColor(Decompressor& decoder, LoadEvents* events);
Picture decodeForFinding(Decompressor& decoder, LoadEvents* events);
}  // namespace jpeg

// A JPEG file whose header is parsed on loading and whose pixels are decoded on AssignTo.
class TJPEGImage {
 public:
  // Opens the file and parses its header; the file stays open, and its data is read only when
  // AssignTo decodes it. Throws EFOpenError or EJPEG; the image keeps its previous file then.
  void LoadFromFile(const std::string& fileName);
  // The same with a file already opened (or held in memory).
  void LoadFromFile(InputFile file);
  // Takes a whole JPEG file from memory and parses its header. Throws EJPEG; the image keeps
  // its previous file then.
  void LoadFromMemory(std::vector<std::uint8_t> file);
  // Width in pixels from the header (0 before loading).
  int Width() const noexcept { return width_; }
  // Height in pixels from the header (0 before loading).
  int Height() const noexcept { return height_; }
  // Most pixels AssignTo agrees to decode.
  void SetMaxPixels(std::uint64_t maxPixels) noexcept { limits_.maxPixels = maxPixels; }
  // Every bound of the decoding (InputLimits.h); the defaults are the program's.
  void SetLimits(const LoadLimits& limits) noexcept { limits_ = limits; }
  // Decodes the picture into bitmap as 24-bit RGB at full size; bitmap is replaced only on
  // success. Throws EJPEG, EJPEGTooMuchWork or EFOpenError, or before decoding EImageTooLarge,
  // EPictureTooLargeForFile or EJPEGTooMuchWork, and what the events' hooks throw. events may be
  // null.
  void AssignTo(TBitmap& bitmap, LoadEvents* events = nullptr) const;
  // The finding path's picture: grey, decoded with libjpeg's integer transform and no smoothing;
  // four-component ink files, which libjpeg cannot give as grey, as AssignTo gives them.
  Picture DecodeForFinding(LoadEvents* events = nullptr) const;

 private:
  template <typename Decode>
  auto decodeWith(Decode decode) const;

  std::optional<InputFile> file_;    // set by LoadFromFile
  std::vector<std::uint8_t> bytes_;  // set by LoadFromMemory
  int width_ = 0;
  int height_ = 0;
  LoadLimits limits_;
};

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_JPEG_IMAGE_H
