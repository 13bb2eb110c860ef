// SPDX-License-Identifier: Apache-2.0
// The window's picture file types and loading a file as one of them: the open dialog has two
// fixed entries, BMP and JPG, from which its filter, its entries' indices and its loading dispatch
// are built. The command-line reader's four types are in ReaderFileTypes.h. What every load may
// hook into and learn from is here.
#ifndef TALLY_IMAGING_IMAGE_LOADING_H
#define TALLY_IMAGING_IMAGE_LOADING_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "InputFile.h"
#include "InputLimits.h"
#include "Picture.h"
#include "Tallyread.h"

namespace tallyimaging {

// What a caller may hook into a load and learns from it. Every member is optional.
struct LoadEvents {
  // Called every few rows (or few milliseconds) while pixels are decoded, on the loading
  // thread; the window processes its pending events (but user input) from here.
  std::function<void()> progress;
  // Called once the header is read and before the picture's storage is allocated, with the
  // bytes the load will hold at most; it may wait (a pool sharing one memory budget) or throw.
  // A file of several pages calls it again for each page, after the previous page is released.
  std::function<void(std::uint64_t bytes)> reserveMemory;
  // Set by the loader when the file's data ended before the picture did: what is missing reads
  // as the format fills it (black for RLE BMPs, grey for JPEGs, white for PNG and TIFF), and the
  // picture still loads.
  bool endedEarly = false;
};

// The largest picture the pixel budget allows, as 32-bit pixels, and the most one load may hold:
// that picture and, for a JPEG of several scans, the coefficients of four full-resolution
// components kept until its last scan, with libjpeg's rows and tables on top.
inline constexpr std::uint64_t kLargestPictureBytes = kMaxImagePixels * sizeof(TColor);
inline constexpr std::uint64_t kLargestLoadBytes =
    kLargestPictureBytes + 4 * (kMaxImagePixels / 64) * kJpegCoefficientBytesPerBlock + (std::uint64_t{64} << 20);

// ---- The window's open dialog ----------------------------------------------------------------

struct DialogFileType {
  std::string_view filterName;  // the open dialog's entry
  std::string_view pattern;     // the names that entry lists
  // Reads the file as this type, whatever its name or content says, into a new bitmap. Throws
  // the loaders' errors. events may be null.
  TBitmap (*read)(InputFile file, LoadEvents* events);
};

TBitmap readBmpFile(InputFile file, LoadEvents* events);
TBitmap readJpegFile(InputFile file, LoadEvents* events);
// The finding path's readers: a BMP as the window reads it; a JPEG straight to grey.
Picture readBmpFileForFinding(InputFile file, LoadEvents* events);
Picture readJpegFileForFinding(InputFile file, LoadEvents* events);

// In the dialog's order: an entry's 1-based index is its row's index plus 1.
inline constexpr std::array kDialogFileTypes{
    DialogFileType{"BMP", "*.Bmp", readBmpFile},
    DialogFileType{"JPG", "*.jpg", readJpegFile},
};

// The 1-based index of the dialog entry named filterName; 0 for none.
constexpr int filterIndexOf(std::string_view filterName) noexcept {
  for (std::size_t i = 0; i < kDialogFileTypes.size(); ++i) {
    if (kDialogFileTypes[i].filterName == filterName) return static_cast<int>(i) + 1;
  }
  return 0;
}
inline constexpr int kFilterBmp = filterIndexOf("BMP");
inline constexpr int kFilterJpeg = filterIndexOf("JPG");

// The open dialog's filter: "Name|pattern" for each entry, joined by "|".
std::string openDialogFilter();

// Reads fileName as the type of the dialog entry filterIndex (1 for BMP, 2 for JPG), whatever its
// name or content says, into a new bitmap. Throws the loaders' errors, and std::invalid_argument
// for an index of no entry; the caller's current picture is untouched on failure.
TBitmap Load(const std::string& fileName, int filterIndex, LoadEvents* events = nullptr);

// The same for the finding path, which reads grey where the file's type can decode it so, and
// otherwise the same bitmap as Load.
Picture LoadForFinding(const std::string& fileName, int filterIndex, LoadEvents* events = nullptr);

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_IMAGE_LOADING_H
