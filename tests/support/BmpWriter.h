// SPDX-License-Identifier: Apache-2.0
// A tiny BMP writer for tests, seeds and benchmarks: it writes exactly the fields it is given, so a
// fixture can be as wrong as the case needs.
#ifndef TALLY_TESTS_BMP_WRITER_H
#define TALLY_TESTS_BMP_WRITER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Tallyread.h"

namespace tallytest {

using Bytes = std::vector<std::uint8_t>;

struct BmpFields {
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

inline Bytes infoHeader(const BmpFields& fields) {
  Bytes header(fields.headerSize, 0);
  putLittleEndian(header, 0, fields.headerSize, 4);
  if (fields.headerSize == 12) {
    putLittleEndian(header, 4, static_cast<std::uint32_t>(fields.width), 2);
    putLittleEndian(header, 6, static_cast<std::uint32_t>(fields.height), 2);
    putLittleEndian(header, 8, fields.planes, 2);
    putLittleEndian(header, 10, fields.bitsPerPixel, 2);
    return header;
  }
  putLittleEndian(header, 4, static_cast<std::uint32_t>(fields.width), 4);
  putLittleEndian(header, 8, static_cast<std::uint32_t>(fields.height), 4);
  putLittleEndian(header, 12, fields.planes, 2);
  putLittleEndian(header, 14, fields.bitsPerPixel, 2);
  if (fields.headerSize >= 40) {
    putLittleEndian(header, 16, fields.compression, 4);
    putLittleEndian(header, 20, static_cast<std::uint32_t>(fields.pixels.size()), 4);
    putLittleEndian(header, 32, fields.colorsUsed, 4);
  }
  if (fields.headerSize >= 52) {
    for (std::size_t i = 0; i < fields.masks.size() && 40 + 4 * i + 4 <= fields.headerSize; ++i) {
      putLittleEndian(header, 40 + 4 * i, fields.masks[i], 4);
    }
  }
  return header;
}

inline Bytes encodeBmp(const BmpFields& fields) {
  Bytes body = infoHeader(fields);
  if (fields.headerSize < 52) {
    for (const std::uint32_t mask : fields.masks) {
      body.resize(body.size() + 4);
      putLittleEndian(body, body.size() - 4, mask, 4);
    }
  }
  for (const TColor color : fields.palette) {
    body.push_back(blueOf(color));
    body.push_back(greenOf(color));
    body.push_back(redOf(color));
    if (fields.headerSize != 12) body.push_back(0);
  }
  constexpr std::uint32_t kFileHeader = 14;
  const std::size_t headersEnd = kFileHeader + body.size();
  const std::uint32_t offset = fields.pixelOffset.value_or(static_cast<std::uint32_t>(headersEnd));
  // The pixels go where the offset says, or right after the headers when it points inside them.
  const std::size_t pixelsAt = offset > headersEnd ? offset : headersEnd;
  Bytes file(pixelsAt + fields.pixels.size(), 0);
  file[0] = 'B';
  file[1] = 'M';
  putLittleEndian(file, 2, static_cast<std::uint32_t>(file.size()), 4);
  putLittleEndian(file, 10, offset, 4);
  std::copy(body.begin(), body.end(), file.begin() + kFileHeader);
  std::copy(fields.pixels.begin(), fields.pixels.end(), file.begin() + static_cast<std::ptrdiff_t>(pixelsAt));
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

}  // namespace tallytest

#endif  // TALLY_TESTS_BMP_WRITER_H
