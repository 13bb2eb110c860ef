/*
 * Encodes a whole bitmap in memory, as an uncompressed BMP or through libjpeg, and then writes the
 * bytes to disk in one go. Both encoders read the picture pixel by pixel from its canvas and take
 * a TColor as red in the low byte, then green, then blue. They end in the same file-writing
 * helper, which replaces an existing file and throws std::runtime_error when the stream reports a
 * failure.
 */
#include "PictureFiles.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace tallytest {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Shifting takes the bytes out lowest first whatever the machine's own byte order: 40 in 4 bytes
// becomes 40, 0, 0, 0.
void putLittleEndian(Bytes& out, std::uint32_t value, int byteCount) {
  for (int i = 0; i < byteCount; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint8_t channel(TColor color, int shift) { return static_cast<std::uint8_t>((color >> shift) & 0xFF); }

void writeFile(const Bytes& bytes, const std::string& fileName) {
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + fileName);
}

// Rows of 3 bytes per pixel in the order the JPEG compressor takes them: red, green, blue.
Bytes rgbRows(const TBitmap& bitmap) {
  Bytes rgb;
  rgb.reserve(static_cast<std::size_t>(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height()) * 3);
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TColor color = bitmap.Canvas().Pixels(x, y);
      rgb.insert(rgb.end(), {channel(color, 0), channel(color, 8), channel(color, 16)});
    }
  }
  return rgb;
}

// Releases the compressor on every way out of writeJpeg, also when writing the file throws.
struct CompressGuard {
  jpeg_compress_struct* info;
  ~CompressGuard() { jpeg_destroy_compress(info); }
};

// jpeg_mem_dest allocates its buffer with malloc and leaves it to the caller, so it has to go back
// through free, not delete.
struct MallocFree {
  void operator()(unsigned char* p) const noexcept { std::free(p); }
};

}  // namespace

void writeBmp(const TBitmap& bitmap, const std::string& fileName) {
  const auto width = static_cast<std::uint32_t>(bitmap.Width());
  const auto height = static_cast<std::uint32_t>(bitmap.Height());
  // BMP rows take a multiple of 4 bytes: a width of 5 needs 15 bytes, and (15 + 3) / 4 * 4 gives
  // 16.
  const std::uint32_t rowBytes = (width * 3 + 3) / 4 * 4;
  const std::uint32_t headersBytes = 14 + 40;
  Bytes out;
  out.push_back('B');
  out.push_back('M');
  putLittleEndian(out, headersBytes + rowBytes * height, 4);
  putLittleEndian(out, 0, 4);             // reserved
  putLittleEndian(out, headersBytes, 4);  // offset of the pixels
  putLittleEndian(out, 40, 4);            // info header size
  putLittleEndian(out, width, 4);
  putLittleEndian(out, height, 4);  // positive: bottom row first
  putLittleEndian(out, 1, 2);       // planes
  putLittleEndian(out, 24, 2);      // bits per pixel
  putLittleEndian(out, 0, 4);       // no compression
  putLittleEndian(out, rowBytes * height, 4);
  putLittleEndian(out, 3780, 4);  // 96 dpi across
  putLittleEndian(out, 3780, 4);  // and down
  putLittleEndian(out, 0, 4);     // colours used
  putLittleEndian(out, 0, 4);     // important colours
  for (int y = bitmap.Height() - 1; y >= 0; --y) {
    const std::size_t rowStart = out.size();
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TColor color = bitmap.Canvas().Pixels(x, y);
      // A 24-bit BMP stores blue, green, red, hence the shifts in falling order.
      out.insert(out.end(), {channel(color, 16), channel(color, 8), channel(color, 0)});
    }
    // Fills the row up to rowBytes with zeros, so that the next one starts where the headers say
    // it does.
    out.resize(rowStart + rowBytes, 0);
  }
  writeFile(out, fileName);
}

void writeJpeg(const TBitmap& bitmap, const std::string& fileName, int quality) {
  if (bitmap.Width() == 0 || bitmap.Height() == 0) throw std::runtime_error("a JPEG needs at least one pixel");
  Bytes rgb = rgbRows(bitmap);
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);  // a compressor error ends the test program with libjpeg's message
  jpeg_create_compress(&info);
  const CompressGuard guard{&info};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(bitmap.Width());
  info.image_height = static_cast<JDIMENSION>(bitmap.Height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that has to be set first; the quality then replaces
  // the default tables.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const auto stride = static_cast<std::size_t>(bitmap.Width()) * 3;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = rgb.data() + info.next_scanline * stride;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // libjpeg may move the buffer as it grows, so the pointer and size are final only after
  // jpeg_finish_compress. From here the buffer is freed even if writeFile throws.
  const std::unique_ptr<unsigned char, MallocFree> owned(buffer);
  writeFile(Bytes(buffer, buffer + size), fileName);
}

}  // namespace tallytest
