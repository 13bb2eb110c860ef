#include "JpegDecompressor.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "GraphicsErrors.h"
#include "JpegImage.h"

namespace tallyglass::jpeg {

namespace {

// Rows handed to libjpeg per call: enough to amortise the call, few enough to stay in cache.
constexpr int kRowsPerBatch = 16;

// libjpeg calls this for fatal errors and must not get control back. The jump leaves only
// libjpeg's C frames and the trivially destructible locals of the guarded step (see runGuarded).
[[noreturn]] void jumpOutOfLibjpeg(j_common_ptr common) {
  auto* errors = reinterpret_cast<ErrorState*>(common->err);
  if (!errors->guarded) std::abort();  // a libjpeg call outside runGuarded: a bug here, not bad input
  std::longjmp(errors->jump, 1);
}

// Warnings (corrupt data, premature end) keep the picture as decoded, silently.
void ignoreMessage(j_common_ptr /*common*/, int /*level*/) {}
void ignoreOutput(j_common_ptr /*common*/) {}

// Called by libjpeg as it works through the input; stops files with absurdly many scans.
void stopAfterTooManyScans(j_common_ptr common) {
  if (!common->is_decompressor) return;
  const auto* info = reinterpret_cast<j_decompress_ptr>(common);
  if (info->input_scan_number <= kMaxScans) return;
  auto* errors = reinterpret_cast<ErrorState*>(common->err);
  errors->tooManyScans = true;
  jumpOutOfLibjpeg(common);
}

bool isFourComponentInk(J_COLOR_SPACE space) noexcept { return space == JCS_CMYK || space == JCS_YCCK; }

// libjpeg writes 0xFF into the X byte of RGBX; the bitmap's colours keep their top byte 0.
// Four pixels at a time where SSE2 is there: this pass runs over every pixel of the picture.
void clearTopBytes(TColor* row, int width) noexcept {
  int x = 0;
#if defined(__SSE2__)
  const __m128i keepColour = _mm_set1_epi32(0x00FFFFFF);
  for (; x + 4 <= width; x += 4) {
    auto* four = reinterpret_cast<__m128i*>(row + x);
    _mm_storeu_si128(four, _mm_and_si128(_mm_loadu_si128(four), keepColour));
  }
#endif
  for (; x < width; ++x) row[x] &= 0x00FFFFFF;
}

// value / 255, rounded, for value in 0 .. 255 * 255.
constexpr std::uint32_t divideBy255(std::uint32_t value) noexcept {
  value += 128;
  return (value + (value >> 8)) >> 8;
}

// Four-component files are stored inverted (as Adobe writes them), so each stored ink value is
// already the light its plate lets through: the channel is that times the stored black.
void convertInvertedCmykRow(const JSAMPLE* cmyk, TColor* row, int width) noexcept {
  for (int x = 0; x < width; ++x, cmyk += 4) {
    const std::uint32_t black = cmyk[3];
    row[x] = rgbColor(static_cast<std::uint8_t>(divideBy255(cmyk[0] * black)),
                      static_cast<std::uint8_t>(divideBy255(cmyk[1] * black)),
                      static_cast<std::uint8_t>(divideBy255(cmyk[2] * black)));
  }
}

// Guarded steps: they run between setjmp and a possible longjmp, so they hold only trivially
// destructible locals and never throw.

void createStep(j_decompress_ptr info, void* /*context*/) { jpeg_create_decompress(info); }

struct InputBytes {
  const std::uint8_t* data;
  std::size_t size;
};

// libjpeg refuses empty input right here, so this too runs guarded.
void attachInputStep(j_decompress_ptr info, void* context) {
  const auto& input = *static_cast<const InputBytes*>(context);
  jpeg_mem_src(info, input.data, static_cast<unsigned long>(input.size));
}

void readHeaderStep(j_decompress_ptr info, void* /*context*/) { jpeg_read_header(info, TRUE); }

void startStep(j_decompress_ptr info, void* /*context*/) { jpeg_start_decompress(info); }

// RGBX output goes straight into the bitmap rows, whose bytes are R, G, B, top.
void readRgbxRowsStep(j_decompress_ptr info, void* context) {
  auto& target = *static_cast<TBitmap*>(context);
  JSAMPROW rows[kRowsPerBatch];
  while (info->output_scanline < info->output_height) {
    const int first = static_cast<int>(info->output_scanline);
    const int count = std::min(kRowsPerBatch, static_cast<int>(info->output_height) - first);
    for (int i = 0; i < count; ++i) rows[i] = reinterpret_cast<JSAMPROW>(target.ScanLine(first + i));
    const int read = static_cast<int>(jpeg_read_scanlines(info, rows, static_cast<JDIMENSION>(count)));
    if (read == 0) return;  // no progress possible; the remaining rows stay as they are
    for (int i = 0; i < read; ++i) clearTopBytes(target.ScanLine(first + i), target.Width());
  }
}

// CMYK output goes through a batch buffer from libjpeg's own pool, freed with the decompressor.
void readCmykRowsStep(j_decompress_ptr info, void* context) {
  auto& target = *static_cast<TBitmap*>(context);
  const auto common = reinterpret_cast<j_common_ptr>(info);
  JSAMPARRAY rows = (*info->mem->alloc_sarray)(common, JPOOL_IMAGE, info->output_width * 4, kRowsPerBatch);
  while (info->output_scanline < info->output_height) {
    const int first = static_cast<int>(info->output_scanline);
    const int count = std::min(kRowsPerBatch, static_cast<int>(info->output_height) - first);
    const int read = static_cast<int>(jpeg_read_scanlines(info, rows, static_cast<JDIMENSION>(count)));
    if (read == 0) return;
    for (int i = 0; i < read; ++i) convertInvertedCmykRow(rows[i], target.ScanLine(first + i), target.Width());
  }
}

}  // namespace

Decompressor::Decompressor(const std::uint8_t* data, std::size_t size, std::uint64_t maxMemoryBytes) {
  info_.err = jpeg_std_error(&errors_.manager);
  errors_.manager.error_exit = jumpOutOfLibjpeg;
  errors_.manager.emit_message = ignoreMessage;
  errors_.manager.output_message = ignoreOutput;
  progress_.progress_monitor = stopAfterTooManyScans;
  try {
    runGuarded(createStep, nullptr);
    // jpeg_create_decompress keeps err but clears the rest, the progress monitor included.
    info_.progress = &progress_;
    constexpr auto kLongMax = static_cast<std::uint64_t>(std::numeric_limits<long>::max());
    info_.mem->max_memory_to_use = static_cast<long>(std::min(maxMemoryBytes, kLongMax));
    InputBytes input{data, size};
    runGuarded(attachInputStep, &input);
  } catch (...) {
    jpeg_destroy_decompress(&info_);  // the destructor does not run for a half-built object
    throw;
  }
}

Decompressor::~Decompressor() { jpeg_destroy_decompress(&info_); }

void Decompressor::ReadHeader() { runGuarded(readHeaderStep, nullptr); }

void Decompressor::DecodeInto(TBitmap& target) {
  applyDecodeSettings();
  runGuarded(startStep, nullptr);
  if (static_cast<int>(info_.output_width) != target.Width() ||
      static_cast<int>(info_.output_height) != target.Height()) {
    throw Exception("JPEG decoder gave " + std::to_string(info_.output_width) + " x " +
                    std::to_string(info_.output_height) + " pixels for a " + std::to_string(target.Width()) +
                    " x " + std::to_string(target.Height()) + " picture");
  }
  runGuarded(info_.out_color_space == JCS_CMYK ? readCmykRowsStep : readRgbxRowsStep, &target);
}

void Decompressor::applyDecodeSettings() noexcept {
  info_.scale_num = 1;
  info_.scale_denom = 1;
  info_.dct_method = JDCT_FLOAT;
  info_.do_block_smoothing = TRUE;
  info_.buffered_image = FALSE;
  info_.quantize_colors = FALSE;
  info_.raw_data_out = FALSE;
  // libjpeg turns YCCK into CMYK itself; everything else, greyscale included, it expands to RGB.
  info_.out_color_space = isFourComponentInk(info_.jpeg_color_space) ? JCS_CMYK : JCS_EXT_RGBX;
}

// The one place that calls setjmp. It and the steps it runs keep only trivially destructible
// objects, so a longjmp from libjpeg back to here skips no destructor.
void Decompressor::runGuarded(void (*step)(j_decompress_ptr, void*), void* context) {
  errors_.tooManyScans = false;
  errors_.guarded = true;
  if (setjmp(errors_.jump) == 0) {
    step(&info_, context);
    errors_.guarded = false;
    return;
  }
  errors_.guarded = false;
  if (errors_.tooManyScans) throw EJPEGTooManyScans(kMaxScans);
  throw EJPEG(errors_.manager.msg_code);
}

}  // namespace tallyglass::jpeg
