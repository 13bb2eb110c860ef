// SPDX-License-Identifier: Apache-2.0
#include "TiffEncoder.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tallytest {

namespace {

// A growing file in memory that libtiff writes, seeks in and reads back.
struct MemoryStream {
  // Belongs to encodeTiff; the callbacks reach it through the client handle.
  std::vector<std::uint8_t> bytes;
  // May lie past the end of bytes after a seek: reads then give nothing, and a write fills the
  // gap.
  std::uint64_t offset = 0;
};

// Returns fewer bytes than asked for near the end and 0 at or past it, without treating that as an
// error.
tmsize_t readStream(thandle_t handle, void* buffer, tmsize_t size) {
  auto& stream = *static_cast<MemoryStream*>(handle);
  const std::uint64_t available = stream.offset < stream.bytes.size() ? stream.bytes.size() - stream.offset : 0;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(available, static_cast<std::uint64_t>(size)));
  if (count > 0) std::memcpy(buffer, stream.bytes.data() + stream.offset, count);
  stream.offset += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t writeStream(thandle_t handle, void* buffer, tmsize_t size) {
  auto& stream = *static_cast<MemoryStream*>(handle);
  const auto count = static_cast<std::size_t>(size);
  // Grows only when the write passes the end, otherwise overwrites in place. With 8 bytes stored,
  // 10 bytes at offset 4 make 14; any gap left by a seek is filled with zeros.
  if (stream.offset + count > stream.bytes.size()) stream.bytes.resize(static_cast<std::size_t>(stream.offset) + count);
  std::memcpy(stream.bytes.data() + stream.offset, buffer, count);
  stream.offset += count;
  return size;
}

// Moves the position without growing the file. toff_t is unsigned, so a negative distance arrives
// wrapped around and the addition wraps back to the earlier position.
toff_t seekStream(thandle_t handle, toff_t offset, int whence) {
  auto& stream = *static_cast<MemoryStream*>(handle);
  if (whence == SEEK_SET) stream.offset = offset;
  if (whence == SEEK_CUR) stream.offset += offset;
  if (whence == SEEK_END) stream.offset = stream.bytes.size() + offset;
  return stream.offset;
}

// Frees nothing, because encodeTiff still needs the bytes after TIFFClose.
int closeStream(thandle_t /*handle*/) { return 0; }
toff_t sizeOfStream(thandle_t handle) { return static_cast<MemoryStream*>(handle)->bytes.size(); }
// Zero tells libtiff that the file cannot be mapped, so it goes through readStream instead.
int noMap(thandle_t /*handle*/, void** /*base*/, toff_t* /*size*/) { return 0; }
void noUnmap(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

void check(bool done) {
  if (!done) std::abort();
}

// Sets the tags first, since libtiff needs the layout and compression before it can encode a
// strip. Samples per pixel come before the extra samples, and bits per sample before the colormap,
// because libtiff interprets the later tags by the earlier ones.
void writePage(TIFF* tiff, const TiffPage& page) {
  const std::size_t rowBytes = tiffRowBytes(page);
  if (page.rows.size() != rowBytes * page.height) std::abort();
  const std::uint32_t rowsPerStrip = page.rowsPerStrip == 0 ? page.height : page.rowsPerStrip;
  check(TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width) == 1);
  check(TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height) == 1);
  check(TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, page.bitsPerSample) == 1);
  check(TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, page.samplesPerPixel) == 1);
  check(TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, page.photometric) == 1);
  check(TIFFSetField(tiff, TIFFTAG_COMPRESSION, page.compression) == 1);
  check(TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1);
  check(TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) == 1);
  if (page.alphaFollows) {
    const std::uint16_t kinds[] = {EXTRASAMPLE_UNASSALPHA};
    check(TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, kinds) == 1);
  }
  if (!page.colormap.empty()) {
    // The three colours lie one after another: 768 values make 256 entries, with green starting at
    // 256 and blue at 512.
    const std::size_t entries = page.colormap.size() / 3;
    check(TIFFSetField(tiff, TIFFTAG_COLORMAP, page.colormap.data(), page.colormap.data() + entries,
                       page.colormap.data() + 2 * entries) == 1);
  }
  // The last strip may be shorter: 10 rows at 4 a strip are written as 4, 4 and 2.
  for (std::uint32_t first = 0, strip = 0; first < page.height; first += rowsPerStrip, ++strip) {
    const std::uint32_t rows = std::min(rowsPerStrip, page.height - first);
    auto* data = const_cast<std::uint8_t*>(page.rows.data()) + rowBytes * first;
    check(TIFFWriteEncodedStrip(tiff, strip, data, static_cast<tmsize_t>(rowBytes * rows)) >= 0);
  }
  // Ends this page and leaves the handle with a fresh directory, so the next page has to set all
  // its tags again.
  check(TIFFWriteDirectory(tiff) == 1);
}

}  // namespace

// The width is widened to size_t before multiplying, and a partial last byte counts as a whole
// one.
std::size_t tiffRowBytes(const TiffPage& page) noexcept {
  return (std::size_t{page.width} * page.samplesPerPixel * page.bitsPerSample + 7) / 8;
}

std::vector<std::uint8_t> encodeTiff(const std::vector<TiffPage>& pages) {
  MemoryStream stream;
  TIFF* tiff = TIFFClientOpen("memory", "w", &stream, readStream, writeStream, seekStream, closeStream, sizeOfStream,
                              noMap, noUnmap);
  if (tiff == nullptr) std::abort();
  for (const TiffPage& page : pages) writePage(tiff, page);
  // Must come before the bytes are returned, as closing flushes whatever libtiff still holds
  // through the callbacks.
  TIFFClose(tiff);
  return stream.bytes;
}

}  // namespace tallytest
