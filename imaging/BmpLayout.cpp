// SPDX-License-Identifier: Apache-2.0
#include "BmpLayout.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "GraphicsErrors.h"

namespace tallyimaging {

namespace {

// Also the offset of the info header. As a std::size_t it makes sums such as kFileHeaderSize +
// headerSize come out in that type.
constexpr std::size_t kFileHeaderSize = kBmpFileHeaderBytes;
// 16 bytes reach just past the bit depth, the last field that readInfoFields reads without asking
// whether it is present.
constexpr std::uint32_t kSmallestExtendedHeader = 16;  // OS/2 2.x headers may stop after any field
constexpr std::uint32_t kLargestExtendedHeader = 64;

// Little-endian reads that refuse to step outside the file.
class ByteView {
 public:
  explicit ByteView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t size() const noexcept { return bytes_.size(); }
  std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(unsignedAt(at, 2)); }
  std::uint32_t u32(std::size_t at) const { return static_cast<std::uint32_t>(unsignedAt(at, 4)); }
  // Reinterprets the 32 bits as two's complement, so 0xFFFFFFFF reads as -1; a negative height
  // depends on this.
  std::int32_t s32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
  std::uint8_t u8(std::size_t at) const { return static_cast<std::uint8_t>(unsignedAt(at, 1)); }

 private:
  std::uint64_t unsignedAt(std::size_t at, std::size_t count) const {
    // The first test keeps the subtraction from wrapping, and comparing the remainder avoids at +
    // count, which could overflow.
    if (at > bytes_.size() || bytes_.size() - at < count) throw EInvalidGraphic();
    std::uint64_t value = 0;
    // Goes from the last byte to the first, so bytes 34 12 (hex) give 0x1234 whatever the
    // machine's byte order.
    for (std::size_t i = count; i-- > 0;) value = (value << 8) | bytes_[at + i];
    return value;
  }

  std::span<const std::uint8_t> bytes_;
};

enum class HeaderKind { Os2Core, Os2Extended, Windows };

// The exact Windows sizes must be matched before the range: 40, 52 and 56 also lie between 16 and
// 64 and would otherwise count as OS/2 2.x.
HeaderKind headerKindOf(std::uint32_t headerSize) {
  switch (headerSize) {
    case kBmpCoreHeaderBytes:
      return HeaderKind::Os2Core;
    case kBmpInfoHeaderBytes:
    case kBmpInfoWithMasksBytes:
    case kBmpInfoWithAlphaMaskBytes:
    case kBmpV4HeaderBytes:
    case kBmpV5HeaderBytes:
      return HeaderKind::Windows;
    default:
      if (headerSize >= kSmallestExtendedHeader && headerSize <= kLargestExtendedHeader) {
        return HeaderKind::Os2Extended;
      }
      throw EInvalidGraphic();
  }
}

// The raw fields of the info header; those a short OS/2 2.x header leaves out read as 0.
struct InfoFields {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t bitsPerPixel = 0;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
};

// The core header has neither a compression code nor a colour count; the zeros select uncompressed
// data and a full colour table. Its sizes are unsigned 16-bit values, so these pictures are never
// top-down.
InfoFields readCoreFields(const ByteView& view) {
  constexpr std::size_t at = kFileHeaderSize;
  return {view.u16(at + 4), view.u16(at + 6), view.u16(at + 8), view.u16(at + 10), 0, 0};
}

InfoFields readInfoFields(const ByteView& view, std::uint32_t headerSize) {
  constexpr std::size_t at = kFileHeaderSize;
  // A field counts only if all four of its bytes lie inside the declared header; what follows
  // belongs to the masks, the colour table or the pixels. With headerSize 16, present(16) is false
  // because 20 > 16.
  const auto present = [headerSize](std::size_t offset) { return offset + 4 <= headerSize; };
  InfoFields fields;
  fields.width = view.s32(at + 4);
  fields.height = view.s32(at + 8);
  fields.planes = view.u16(at + 12);
  fields.bitsPerPixel = view.u16(at + 14);
  fields.compression = present(16) ? view.u32(at + 16) : 0;
  fields.colorsUsed = present(32) ? view.u32(at + 32) : 0;
  return fields;
}

struct CompressionCode {
  std::uint32_t code;
  BmpEncoding encoding;
  std::uint32_t masksAfterHeader;  // masks that follow a 40-byte header
};

// Codes 4 and 5 (embedded JPEG / PNG) and OS/2's Huffman and 24-bit RLE are not supported; 6
// carries an alpha mask, which a colour-only bitmap has no use for.
constexpr CompressionCode kWindowsCodes[] = {
    {0, BmpEncoding::Uncompressed, 0}, {1, BmpEncoding::Rle8, 0}, {2, BmpEncoding::Rle4, 0},
    {3, BmpEncoding::BitFields, 3},    {6, BmpEncoding::BitFields, 4},
};
constexpr CompressionCode kOs2Codes[] = {
    {0, BmpEncoding::Uncompressed, 0}, {1, BmpEncoding::Rle8, 0}, {2, BmpEncoding::Rle4, 0}};

// The same code is looked up in the table of its header family, so bit-field code 3 is found for
// Windows headers and refused for OS/2 ones.
CompressionCode compressionOf(HeaderKind kind, std::uint32_t code) {
  const std::span<const CompressionCode> codes = kind == HeaderKind::Windows
                                                     ? std::span<const CompressionCode>(kWindowsCodes)
                                                     : std::span<const CompressionCode>(kOs2Codes);
  const auto found = std::find_if(codes.begin(), codes.end(), [code](const auto& c) { return c.code == code; });
  if (found == codes.end()) throw EInvalidGraphic();
  return *found;
}

// Besides refusing pairs such as RLE8 with 4 bits, this limits the depth to 32, which the later
// cast to int and the shifts by the depth rely on.
bool bitsFitEncoding(std::uint32_t bits, BmpEncoding encoding) {
  switch (encoding) {
    case BmpEncoding::Uncompressed:
      return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case BmpEncoding::Rle8:
      return bits == 8;
    case BmpEncoding::Rle4:
      return bits == 4;
    case BmpEncoding::BitFields:
      return bits == 16 || bits == 32;
  }
  return false;
}

// A mask must be one contiguous, non-empty run of bits inside the pixel.
BmpChannel channelOf(std::uint32_t mask, int bitsPerPixel) {
  // Zero has to go first: countr_zero would give 32, and shifting a 32-bit value by 32 is
  // undefined.
  if (mask == 0) throw EInvalidGraphic();
  // The depth is tested first for the same reason; at 32 bits no mask can stick out of the pixel
  // anyway.
  if (bitsPerPixel < 32 && (mask >> bitsPerPixel) != 0) throw EInvalidGraphic();
  const int shift = std::countr_zero(mask);
  const std::uint32_t run = mask >> shift;
  // Adding 1 to an unbroken run of ones clears it all. 0x7C00 gives run 0x1F, and 0x1F & 0x20 is
  // 0; a run of binary 101 leaves 101 & 110 = 100 and is refused. A full 32-bit mask wraps to 0
  // and passes.
  if ((run & (run + 1)) != 0) throw EInvalidGraphic();
  return {mask, shift, std::popcount(mask)};
}

// Masks that share a bit are refused; the result keeps the order red, green, blue that the
// decoders index by.
std::array<BmpChannel, 3> channelsOf(std::uint32_t red, std::uint32_t green, std::uint32_t blue, int bitsPerPixel) {
  if ((red & green) != 0 || (red & blue) != 0 || (green & blue) != 0) throw EInvalidGraphic();
  return {channelOf(red, bitsPerPixel), channelOf(green, bitsPerPixel), channelOf(blue, bitsPerPixel)};
}

std::array<BmpChannel, 3> defaultChannels(int bitsPerPixel) {
  if (bitsPerPixel == 16) return channelsOf(0x7C00, 0x03E0, 0x001F, 16);  // 5-5-5
  return channelsOf(0x00FF0000, 0x0000FF00, 0x000000FF, bitsPerPixel);
}

// Reads at most wanted entries from the bytes between start and end, end excluded. Four-byte
// entries from 54 to 118 give (118 - 54) / 4 = 16; a partial entry at the end is dropped. An entry
// that lies beyond the view throws instead.
BmpPalette readPalette(const ByteView& view, std::size_t start, std::size_t end, std::size_t entrySize,
                       std::size_t wanted) {
  BmpPalette palette;
  palette.fill(clBlack);
  // Both offsets are unsigned, so end > start must hold before subtracting.
  const std::size_t fits = end > start ? (end - start) / entrySize : 0;
  const std::size_t count = std::min({wanted, fits, palette.size()});
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = start + i * entrySize;
    palette[i] = rgbColor(view.u8(at + 2), view.u8(at + 1), view.u8(at));
  }
  return palette;
}

}  // namespace

// Works in the order the data allows: the header size decides the header kind, the kind decides
// how fields and compression codes are read, and these decide where masks and colour table lie.
// Each step relies on the checks before it, so moving one up may use an unchecked value.
BmpLayout readBmpLayout(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
  const ByteView view(head);
  // The size is tested first because indexing a span is not checked.
  if (view.size() < kFileHeaderSize || head[0] != 'B' || head[1] != 'M') throw EInvalidGraphic();
  const std::uint32_t pixelOffset = view.u32(10);
  const std::uint32_t headerSize = view.u32(kFileHeaderSize);
  const HeaderKind kind = headerKindOf(headerSize);
  // The test above ensures at least 14 bytes, so the subtraction cannot wrap. From here on the
  // whole info header is known to lie in head.
  if (view.size() - kFileHeaderSize < headerSize) throw EInvalidGraphic();

  const InfoFields fields = kind == HeaderKind::Os2Core ? readCoreFields(view) : readInfoFields(view, headerSize);
  if (fields.planes != 1 || fields.width <= 0 || fields.height == 0) throw EInvalidGraphic();
  // Its negation, 2147483648, would not fit the int that holds the layout's height.
  if (fields.height == std::numeric_limits<std::int32_t>::min()) throw EInvalidGraphic();
  const CompressionCode compression = compressionOf(kind, fields.compression);
  if (!bitsFitEncoding(fields.bitsPerPixel, compression.encoding)) throw EInvalidGraphic();
  const bool topDown = fields.height < 0;
  // RLE streams are defined bottom-up only.
  if (topDown && compression.encoding != BmpEncoding::Uncompressed && compression.encoding != BmpEncoding::BitFields) {
    throw EInvalidGraphic();
  }

  BmpLayout layout;
  layout.width = static_cast<int>(fields.width);
  layout.height = static_cast<int>(topDown ? -fields.height : fields.height);
  layout.topDown = topDown;
  layout.bitsPerPixel = static_cast<int>(fields.bitsPerPixel);
  layout.encoding = compression.encoding;

  // Tentative until any masks after the header are skipped below.
  std::size_t paletteStart = kFileHeaderSize + headerSize;
  if (compression.encoding == BmpEncoding::BitFields) {
    const bool masksInHeader = headerSize >= kBmpInfoWithMasksBytes;
    // The longer headers hold the masks as their own fields at header offset 40, so the same file
    // offset, 54, serves both cases. Only after a 40-byte header do they push the colour table
    // back: to 54 + 12 = 66 for code 3, or 54 + 16 = 70 for code 6.
    const std::size_t masksAt = masksInHeader ? kFileHeaderSize + kBmpInfoHeaderBytes : paletteStart;
    if (!masksInHeader) paletteStart += compression.masksAfterHeader * kBmpMaskBytes;
    layout.channels = channelsOf(view.u32(masksAt), view.u32(masksAt + kBmpMaskBytes), view.u32(masksAt + 2 * kBmpMaskBytes),
                                 layout.bitsPerPixel);
  } else if (layout.bitsPerPixel > 8) {
    layout.channels = defaultChannels(layout.bitsPerPixel);
  }

  // Must come after the masks have moved paletteStart, or pixels could overlap them. The upper
  // bound lets callers subtract the offset from the file size without wrapping; an offset equal to
  // the size passes here.
  if (pixelOffset < paletteStart || pixelOffset > fileSize) throw EInvalidGraphic();
  layout.pixelOffset = pixelOffset;

  if (layout.bitsPerPixel <= 8) {
    // A colour count of 0 means the full table; a longer table than the bits can index is cut,
    // and the table never reaches into the pixel data.
    const std::size_t fullTable = std::size_t{1} << layout.bitsPerPixel;
    // With 4 bits per pixel, a count of 0 or 300 gives 16 entries and a count of 5 gives 5.
    const std::size_t wanted = fields.colorsUsed == 0 ? fullTable : std::min<std::size_t>(fields.colorsUsed, fullTable);
    const std::size_t entrySize = kind == HeaderKind::Os2Core ? kBmpCorePaletteEntryBytes : kBmpPaletteEntryBytes;
    layout.palette = readPalette(view, paletteStart, pixelOffset, entrySize, wanted);
  }
  return layout;
}

}  // namespace tallyimaging
