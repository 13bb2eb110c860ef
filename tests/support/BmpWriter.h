// A tiny BMP writer for tests, seeds and benchmarks: it writes exactly the fields it is given, so a
// fixture can be as wrong as the case needs.
#ifndef TALLYGLASS_TEST_BMP_WRITER_H
#define TALLYGLASS_TEST_BMP_WRITER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Tallyread.h"

namespace bmptest {

using Bytes = std::vector<std::uint8_t>;

struct BmpSpec {
  std::uint32_t headerSize = 40;  // 12 writes the OS/2 core header with 3-byte palette entries
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint16_t planes = 1;
  std::uint16_t bitsPerPixel = 24;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
  std::vector<std::uint32_t> masks;  // inside the header when it has room (52 bytes on), else after it
  std::vector<TColor> palette;
  Bytes pixels;                              // as stored: rows padded, bottom-up unless height < 0
  std::optional<std::uint32_t> pixelOffset;  // default: right after the colour table
};

inline void putLittleEndian(Bytes& bytes, std::size_t at, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline Bytes infoHeader(const BmpSpec& spec) {
  Bytes header(spec.headerSize, 0);
  putLittleEndian(header, 0, spec.headerSize, 4);
  if (spec.headerSize == 12) {
    putLittleEndian(header, 4, static_cast<std::uint32_t>(spec.width), 2);
    putLittleEndian(header, 6, static_cast<std::uint32_t>(spec.height), 2);
    putLittleEndian(header, 8, spec.planes, 2);
    putLittleEndian(header, 10, spec.bitsPerPixel, 2);
    return header;
  }
  putLittleEndian(header, 4, static_cast<std::uint32_t>(spec.width), 4);
  putLittleEndian(header, 8, static_cast<std::uint32_t>(spec.height), 4);
  putLittleEndian(header, 12, spec.planes, 2);
  putLittleEndian(header, 14, spec.bitsPerPixel, 2);
  if (spec.headerSize >= 40) {
    putLittleEndian(header, 16, spec.compression, 4);
    putLittleEndian(header, 20, static_cast<std::uint32_t>(spec.pixels.size()), 4);
    putLittleEndian(header, 32, spec.colorsUsed, 4);
  }
  if (spec.headerSize >= 52) {
    for (std::size_t i = 0; i < spec.masks.size() && 40 + 4 * i + 4 <= spec.headerSize; ++i) {
      putLittleEndian(header, 40 + 4 * i, spec.masks[i], 4);
    }
  }
  return header;
}

inline Bytes encodeBmp(const BmpSpec& spec) {
  Bytes body = infoHeader(spec);
  if (spec.headerSize < 52) {
    for (const std::uint32_t mask : spec.masks) {
      body.resize(body.size() + 4);
      putLittleEndian(body, body.size() - 4, mask, 4);
    }
  }
  for (const TColor colour : spec.palette) {
    body.push_back(static_cast<std::uint8_t>(colour >> 16));
    body.push_back(static_cast<std::uint8_t>(colour >> 8));
    body.push_back(static_cast<std::uint8_t>(colour));
    if (spec.headerSize != 12) body.push_back(0);
  }
  constexpr std::uint32_t kFileHeader = 14;
  const std::size_t headersEnd = kFileHeader + body.size();
  const std::uint32_t offset = spec.pixelOffset.value_or(static_cast<std::uint32_t>(headersEnd));
  // The pixels go where the offset says, or right after the headers when it points inside them.
  const std::size_t pixelsAt = offset > headersEnd ? offset : headersEnd;
  Bytes file(pixelsAt + spec.pixels.size(), 0);
  file[0] = 'B';
  file[1] = 'M';
  putLittleEndian(file, 2, static_cast<std::uint32_t>(file.size()), 4);
  putLittleEndian(file, 10, offset, 4);
  std::copy(body.begin(), body.end(), file.begin() + kFileHeader);
  std::copy(spec.pixels.begin(), spec.pixels.end(), file.begin() + static_cast<std::ptrdiff_t>(pixelsAt));
  return file;
}

// Stored rows, each padded with zeros to a multiple of four bytes.
inline Bytes paddedRows(const std::vector<Bytes>& rows) {
  Bytes out;
  for (const Bytes& row : rows) {
    out.insert(out.end(), row.begin(), row.end());
    out.resize(out.size() + (4 - row.size() % 4) % 4, 0);
  }
  return out;
}

}  // namespace bmptest

#endif  // TALLYGLASS_TEST_BMP_WRITER_H
