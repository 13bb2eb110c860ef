// SPDX-License-Identifier: Apache-2.0
#include "JpegDecompressor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// jerror.h needs jpeglib.h (through the header) first.
#include <jerror.h>

#include "GraphicsErrors.h"
#include "InputLimits.h"

namespace tallyimaging::jpeg {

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

// Called by libjpeg before each step of its work: at the start of every scan, adds the blocks the
// scan covers, and stops the decoding before the scan when the total goes over the budget.
void countScanBlocks(j_common_ptr common) {
  if (!common->is_decompressor) return;
  const auto* info = reinterpret_cast<j_decompress_ptr>(common);
  auto* budget = reinterpret_cast<ScanBudget*>(common->progress);
  if (info->input_scan_number == budget->countedScan) return;
  budget->countedScan = info->input_scan_number;
  budget->decodedBlocks += static_cast<std::uint64_t>(info->MCUs_per_row) * info->MCU_rows_in_scan * info->blocks_in_MCU;
  if (scansWithinBudget(budget->decodedBlocks, budget->pictureBlocks)) return;
  reinterpret_cast<ErrorState*>(common->err)->cause = ErrorState::Cause::ScanBudget;
  jumpOutOfLibjpeg(common);
}

// ---- Source manager over an open file ----------------------------------------------------------

constexpr std::size_t kSourceBufferBytes = std::size_t{64} << 10;

FileSource& fileSourceOf(j_decompress_ptr info) { return *reinterpret_cast<FileSource*>(info->src); }

void startSource(j_decompress_ptr /*info*/) {}
void endSource(j_decompress_ptr /*info*/) {}

// As libjpeg's own file source does: an empty file is an error, an early end only a warning,
// with an end marker in place of the missing data.
boolean fillSourceBuffer(j_decompress_ptr info) {
  FileSource& source = fileSourceOf(info);
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(source.bufferSize, source.allowance));
  std::ptrdiff_t got = 0;
  if (wanted > 0) got = source.file->ReadAt(source.offset, std::span<std::uint8_t>(source.buffer, wanted));
  if (got < 0) {
    ErrorState& errors = *reinterpret_cast<ErrorState*>(info->err);
    errors.cause = ErrorState::Cause::ReadError;
    errors.readErrno = errno;
    ERREXIT(info, JERR_FILE_READ);
  }
  if (got == 0) {
    if (!source.started) ERREXIT(info, JERR_INPUT_EMPTY);
    WARNMS(info, JWRN_JPEG_EOF);
    source.buffer[0] = 0xFF;
    source.buffer[1] = JPEG_EOI;
    got = 2;
  } else {
    source.started = true;
    source.offset += static_cast<std::uint64_t>(got);
    source.allowance -= static_cast<std::uint64_t>(got);
  }
  source.manager.next_input_byte = source.buffer;
  source.manager.bytes_in_buffer = static_cast<std::size_t>(got);
  return TRUE;
}

// Segments libjpeg does not want are stepped over in the file, not read.
void skipSourceBytes(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  FileSource& source = fileSourceOf(info);
  const auto skipped = static_cast<std::size_t>(count);
  if (skipped <= source.manager.bytes_in_buffer) {
    source.manager.next_input_byte += skipped;
    source.manager.bytes_in_buffer -= skipped;
    return;
  }
  source.offset += skipped - source.manager.bytes_in_buffer;
  source.manager.bytes_in_buffer = 0;
}

bool isFourComponentInk(J_COLOR_SPACE space) noexcept { return space == JCS_CMYK || space == JCS_YCCK; }

// libjpeg writes 0xFF into the X byte of RGBX; the bitmap's colours keep their top byte 0.
// Four pixels at a time where SSE2 is there: this pass runs over every pixel of the picture.
void clearTopBytes(TColor* row, int width) noexcept {
  int x = 0;
#if defined(__SSE2__)
  const __m128i keepColor = _mm_set1_epi32(static_cast<int>(kColorChannelBits));
  for (; x + 4 <= width; x += 4) {
    auto* four = reinterpret_cast<__m128i*>(row + x);
    _mm_storeu_si128(four, _mm_and_si128(_mm_loadu_si128(four), keepColor));
  }
#endif
  for (; x < width; ++x) row[x] &= kColorChannelBits;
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
void attachMemoryStep(j_decompress_ptr info, void* context) {
  const auto& input = *static_cast<const InputBytes*>(context);
  jpeg_mem_src(info, input.data, static_cast<unsigned long>(input.size));
}

void attachFileStep(j_decompress_ptr info, void* context) {
  auto& source = *static_cast<FileSource*>(context);
  source.manager.init_source = startSource;
  source.manager.fill_input_buffer = fillSourceBuffer;
  source.manager.skip_input_data = skipSourceBytes;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = endSource;
  source.manager.next_input_byte = nullptr;
  source.manager.bytes_in_buffer = 0;
  info->src = &source.manager;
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

Decompressor::Decompressor(const std::uint8_t* data, std::size_t size, std::uint64_t maxMemoryBytes)
    : inputBytes_(size) {
  InputBytes input{data, size};
  setUp(maxMemoryBytes, attachMemoryStep, &input);
}

Decompressor::Decompressor(const InputFile& file, std::uint64_t maxMemoryBytes)
    : sourceBuffer_(kSourceBufferBytes), inputBytes_(file.Size()) {
  source_.file = &file;
  source_.allowance = kMaxJpegBytesBeforePicture;
  source_.buffer = sourceBuffer_.data();
  source_.bufferSize = sourceBuffer_.size();
  setUp(maxMemoryBytes, attachFileStep, &source_);
}

void Decompressor::setUp(std::uint64_t maxMemoryBytes, void (*attach)(j_decompress_ptr, void*), void* context) {
  info_.err = jpeg_std_error(&errors_.manager);
  errors_.manager.error_exit = jumpOutOfLibjpeg;
  errors_.manager.emit_message = ignoreMessage;
  errors_.manager.output_message = ignoreOutput;
  budget_.manager.progress_monitor = countScanBlocks;
  try {
    runGuarded(createStep, nullptr);
    // jpeg_create_decompress keeps err but clears the rest, the progress monitor included.
    info_.progress = &budget_.manager;
    constexpr auto kLongMax = static_cast<std::uint64_t>(std::numeric_limits<long>::max());
    info_.mem->max_memory_to_use = static_cast<long>(std::min(maxMemoryBytes, kLongMax));
    runGuarded(attach, context);
  } catch (...) {
    jpeg_destroy_decompress(&info_);  // the destructor does not run for a half-built object
    throw;
  }
}

Decompressor::~Decompressor() { jpeg_destroy_decompress(&info_); }

void Decompressor::ReadHeader() {
  runGuarded(readHeaderStep, nullptr);
  const std::uint64_t blocks = pictureBlocks();
  budget_.pictureBlocks = blocks;
  source_.allowance = jpegReadAllowance(blocks);
}

std::uint64_t Decompressor::pictureBlocks() const noexcept {
  if (info_.num_components == 1) {
    return std::uint64_t{info_.comp_info[0].width_in_blocks} * info_.comp_info[0].height_in_blocks;
  }
  const auto mcuColumns = (std::uint64_t{info_.image_width} + info_.max_h_samp_factor * DCTSIZE - 1) /
                          (info_.max_h_samp_factor * DCTSIZE);
  const auto mcuRows = (std::uint64_t{info_.image_height} + info_.max_v_samp_factor * DCTSIZE - 1) /
                       (info_.max_v_samp_factor * DCTSIZE);
  std::uint64_t blocks = 0;
  for (int c = 0; c < info_.num_components; ++c) {
    blocks += mcuColumns * info_.comp_info[c].h_samp_factor * mcuRows * info_.comp_info[c].v_samp_factor;
  }
  return blocks;
}

double Decompressor::ScanPasses() const noexcept {
  if (budget_.pictureBlocks == 0) return 0.0;
  return static_cast<double>(budget_.decodedBlocks) / static_cast<double>(budget_.pictureBlocks);
}

void Decompressor::CheckDataCoversPicture() const {
  checkJpegDataCoversPicture(inputBytes_, info_.arith_code != 0, info_.image_width, info_.image_height, pictureBlocks());
}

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
  errors_.cause = ErrorState::Cause::Libjpeg;
  errors_.guarded = true;
  if (setjmp(errors_.jump) == 0) {
    step(&info_, context);
    errors_.guarded = false;
    return;
  }
  errors_.guarded = false;
  switch (errors_.cause) {
    case ErrorState::Cause::ScanBudget: throw EJPEGTooManyPasses(kMaxScanPasses);
    case ErrorState::Cause::ReadError: throw EFOpenError(source_.file->Name(), std::strerror(errors_.readErrno));
    case ErrorState::Cause::Libjpeg: break;
  }
  throw EJPEG(errors_.manager.msg_code);
}

}  // namespace tallyimaging::jpeg
