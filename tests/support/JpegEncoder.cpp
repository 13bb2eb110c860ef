// SPDX-License-Identifier: Apache-2.0
#include "JpegEncoder.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

namespace tallytest {

namespace {

// libjpeg does not expect error_exit to return, so this ends the process once the message is
// printed; encodeJpeg therefore has no failure result to check.
[[noreturn]] void abortOnEncoderError(j_common_ptr common) {
  char message[JMSG_LENGTH_MAX];
  (*common->err->format_message)(common, message);
  std::fprintf(stderr, "test JPEG encoder failed: %s\n", message);
  std::abort();
}

// Pairs with the buffer that jpeg_mem_dest allocates by malloc, which delete must not release.
struct MallocFree {
  void operator()(unsigned char* bytes) const noexcept { std::free(bytes); }
};

// Owns the compression object for the length of one encoding.
struct Compression {
  jpeg_error_mgr errors{};
  jpeg_compress_struct info{};
  // The error manager is in place before jpeg_create_compress, which already reports failures
  // through it. jpeg_std_error fills in every handler, so error_exit is replaced after it.
  Compression() {
    info.err = jpeg_std_error(&errors);
    errors.error_exit = abortOnEncoderError;
    jpeg_create_compress(&info);
  }
  ~Compression() { jpeg_destroy_compress(&info); }
  // info.err points at this object's own errors member, so a copy would refer to the original's.
  Compression(const Compression&) = delete;
  Compression& operator=(const Compression&) = delete;
};

void describeInput(jpeg_compress_struct& info, int width, int height, JpegLayout layout) {
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = samplesPerPixel(layout);
  switch (layout) {
    case JpegLayout::Greyscale: info.in_color_space = JCS_GRAYSCALE; break;
    case JpegLayout::Rgb: info.in_color_space = JCS_RGB; break;
    case JpegLayout::AdobeCmyk: info.in_color_space = JCS_CMYK; break;
  }
  // Reads in_color_space to choose the stored colour space and resets the other parameters, so the
  // input is described before it and every option is set after it. It would keep CMYK as CMYK,
  // hence the change to YCCK that follows.
  jpeg_set_defaults(&info);
  if (layout == JpegLayout::AdobeCmyk) jpeg_set_colorspace(&info, JCS_YCCK);
}

}  // namespace

int samplesPerPixel(JpegLayout layout) noexcept {
  switch (layout) {
    case JpegLayout::Greyscale: return 1;
    case JpegLayout::Rgb: return 3;
    case JpegLayout::AdobeCmyk: return 4;
  }
  return 0;
}

std::vector<std::uint8_t> encodeJpeg(int width, int height, JpegLayout layout, const std::vector<std::uint8_t>& samples,
                                     const JpegOptions& options) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(samplesPerPixel(layout));
  // A 16 x 16 Rgb picture needs 48 * 16 = 768 samples; with fewer, the row pointers below would
  // run past the vector.
  if (samples.size() != rowBytes * static_cast<std::size_t>(height)) {
    std::fprintf(stderr, "test JPEG encoder: %zu samples for a %d x %d picture\n", samples.size(), width, height);
    std::abort();
  }
  Compression compression;
  jpeg_compress_struct& info = compression.info;
  unsigned char* output = nullptr;
  unsigned long outputSize = 0;
  // With a null buffer and size 0, libjpeg allocates the output itself and leaves it to the caller
  // to free.
  jpeg_mem_dest(&info, &output, &outputSize);
  describeInput(info, width, height, layout);
  jpeg_set_quality(&info, options.quality, TRUE);
  if (options.fullResolution) {
    // Equal factors of 1 leave no component subsampled against another.
    for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  }
  if (options.progressive) jpeg_simple_progression(&info);
  info.arith_code = options.arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  // jpeg_write_scanlines advances next_scanline, which also selects the next row.
  while (info.next_scanline < info.image_height) {
    // libjpeg's row type is not const, but the compressor only reads the rows.
    auto* row = const_cast<JSAMPLE*>(samples.data() + rowBytes * info.next_scanline);
    jpeg_write_scanlines(&info, &row, 1);
  }
  // Flushes the remaining data and sets output and outputSize to their final values, so neither is
  // read earlier.
  jpeg_finish_compress(&info);
  // Takes ownership before the copy, so the buffer is freed even if the vector's allocation
  // throws.
  const std::unique_ptr<unsigned char, MallocFree> owned(output);
  return std::vector<std::uint8_t>(output, output + outputSize);
}

}  // namespace tallytest
