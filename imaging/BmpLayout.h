// SPDX-License-Identifier: Apache-2.0
// The checked description of a BMP file: everything the pixel decoders need, with every field
// already bounded against the file it came from.
#ifndef TALLY_IMAGING_BMP_LAYOUT_H
#define TALLY_IMAGING_BMP_LAYOUT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Tallyread.h"

namespace tallyimaging {

enum class BmpEncoding { Uncompressed, Rle8, Rle4, BitFields };

// One colour channel of a 16- or 32-bit pixel: a contiguous run of bits.
struct BmpChannel {
  std::uint32_t mask = 0;
  int shift = 0;  // position of the mask's lowest bit
  int bits = 0;   // width of the mask
};

// Palette entries beyond the file's colour table stay black, so any 8-bit index is safe to look
// up and a pixel index beyond the palette reads black.
using BmpPalette = std::array<TColor, 256>;

struct BmpLayout {
  int width = 0;
  int height = 0;        // always positive; topDown tells the row order
  bool topDown = false;  // rows stored top row first (negative height in the file)
  int bitsPerPixel = 0;
  BmpEncoding encoding = BmpEncoding::Uncompressed;
  std::array<BmpChannel, 3> channels{};  // red, green, blue; used for 16 and 32 bits per pixel
  BmpPalette palette{};                  // used for 8 bits per pixel and fewer
  std::uint64_t pixelOffset = 0;         // start of the pixel data, never beyond the file's end
};

// Sizes of the headers a BMP file may start with; an info header's first field gives its size.
inline constexpr std::uint32_t kBmpFileHeaderBytes = 14;
inline constexpr std::uint32_t kBmpCoreHeaderBytes = 12;         // OS/2 1.x
inline constexpr std::uint32_t kBmpInfoHeaderBytes = 40;         // Windows
inline constexpr std::uint32_t kBmpInfoWithMasksBytes = 52;      // and red, green and blue masks
inline constexpr std::uint32_t kBmpInfoWithAlphaMaskBytes = 56;  // and an alpha mask too
inline constexpr std::uint32_t kBmpV4HeaderBytes = 108;
inline constexpr std::uint32_t kBmpV5HeaderBytes = 124;
// A channel mask, and the most masks (red, green, blue, alpha) that may follow a 40-byte header.
inline constexpr std::uint32_t kBmpMaskBytes = 4;
inline constexpr std::uint32_t kBmpMaxMasks = 4;
// A colour table entry (blue, green, red, unused; OS/2 1.x leaves out the last), and the most
// entries an index of 8 bits can reach.
inline constexpr std::uint32_t kBmpPaletteEntryBytes = 4;
inline constexpr std::uint32_t kBmpCorePaletteEntryBytes = 3;
inline constexpr std::size_t kBmpMaxPaletteEntries = 256;

// The most bytes from the start of a file that the headers, masks and colour table can take.
inline constexpr std::size_t kBmpLayoutBytes = kBmpFileHeaderBytes + kBmpV5HeaderBytes + kBmpMaxMasks * kBmpMaskBytes +
                                               kBmpMaxPaletteEntries * kBmpPaletteEntryBytes;

// Parses and checks the headers, masks and colour table in head, the first bytes of a file of
// fileSize bytes (at least kBmpLayoutBytes of them, or the whole file). Throws EInvalidGraphic
// for anything malformed or unsupported; does not look at the pixel data or the pixel budget.
BmpLayout readBmpLayout(std::span<const std::uint8_t> head, std::uint64_t fileSize);

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_BMP_LAYOUT_H
