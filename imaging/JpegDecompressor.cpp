// SPDX-License-Identifier: Apache-2.0
#include "JpegDecompressor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// jerror.h needs jpeglib.h (through the header) first.
#include <jerror.h>

#include "GraphicsErrors.h"
#include "JpegScans.h"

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

[[noreturn]] void stopFor(j_common_ptr common, ErrorState::Cause cause) {
  reinterpret_cast<ErrorState*>(common->err)->cause = cause;
  jumpOutOfLibjpeg(common);
}

// Warnings (corrupt data, premature end) keep the picture as decoded, silently; a premature end
// is noted for the caller.
void noteMessage(j_common_ptr common, int level) {
  if (level < 0 && common->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<ErrorState*>(common->err)->endedEarly = true;
}
void ignoreOutput(j_common_ptr /*common*/) {}

JpegScanKind scanKindOf(bool progressive, int spectralStart, int approximationHigh) noexcept {
  if (!progressive) return JpegScanKind::Sequential;
  if (spectralStart == 0) return approximationHigh == 0 ? JpegScanKind::DcFirst : JpegScanKind::DcRefinement;
  return approximationHigh == 0 ? JpegScanKind::AcFirst : JpegScanKind::AcRefinement;
}

// The blocks a scan covers and the MCUs they come in.
struct ScanSize {
  std::uint64_t blocks = 0;
  std::uint64_t mcus = 0;
};

// The scan libjpeg has set up, by its own reckoning.
ScanSize sizeOfScan(const jpeg_decompress_struct& info) noexcept {
  const std::uint64_t mcus = std::uint64_t{info.MCUs_per_row} * info.MCU_rows_in_scan;
  return {mcus * static_cast<std::uint64_t>(info.blocks_in_MCU), mcus};
}

// A scan of these components as libjpeg lays it out: a component's own blocks, one an MCU, for a
// scan of one; whole MCUs for more. Nothing for a component the frame does not have.
ScanSize sizeOfScan(const jpeg_decompress_struct& info, const ScanHeader& scan) noexcept {
  std::uint64_t blocksInMcu = 0;
  const jpeg_component_info* last = nullptr;
  for (int s = 0; s < scan.componentCount; ++s) {
    const jpeg_component_info* found = nullptr;
    for (int c = 0; c < info.num_components; ++c) {
      if (info.comp_info[c].component_id == scan.componentIds[static_cast<std::size_t>(s)]) found = &info.comp_info[c];
    }
    if (found == nullptr) return {};
    last = found;
    blocksInMcu += static_cast<std::uint64_t>(found->h_samp_factor) * static_cast<std::uint64_t>(found->v_samp_factor);
  }
  if (last == nullptr) return {};
  if (scan.componentCount == 1) {
    const std::uint64_t blocks = std::uint64_t{last->width_in_blocks} * last->height_in_blocks;
    return {blocks, blocks};
  }
  const auto mcuColumns = (std::uint64_t{info.image_width} + info.max_h_samp_factor * DCTSIZE - 1) /
                          (info.max_h_samp_factor * DCTSIZE);
  const auto mcuRows = (std::uint64_t{info.image_height} + info.max_v_samp_factor * DCTSIZE - 1) /
                       (info.max_v_samp_factor * DCTSIZE);
  return {mcuColumns * mcuRows * blocksInMcu, mcuColumns * mcuRows};
}

// The scan whose header libjpeg has read last.
ScanHeader currentScan(const jpeg_decompress_struct& info) noexcept {
  ScanHeader scan;
  scan.componentCount = std::min(info.comps_in_scan, 4);
  for (int s = 0; s < scan.componentCount; ++s) scan.componentIds[static_cast<std::size_t>(s)] = info.cur_comp_info[s]->component_id;
  scan.spectralStart = info.Ss;
  scan.spectralEnd = info.Se;
  scan.approximationHigh = info.Ah;
  scan.approximationLow = info.Al;
  scan.restartInterval = info.restart_interval;
  return scan;
}

std::uint64_t workOfScan(const jpeg_decompress_struct& info, const ScanHeader& scan, ScanSize size) noexcept {
  const std::uint64_t restarts = scan.restartInterval == 0 ? 0 : (size.mcus + scan.restartInterval - 1) / scan.restartInterval;
  return jpegScanWork(scanKindOf(info.progressive_mode != 0, scan.spectralStart, scan.approximationHigh), info.arith_code != 0,
                      size.blocks, restarts);
}

// Called by libjpeg before each step of its work. At the start of every scan after the first
// (whose work the plan holds), adds the work of the scan and stops the decoding before the scan
// when the total goes over the allowance; then lets the progress hook run.
void monitorDecoding(j_common_ptr common) {
  if (!common->is_decompressor) return;
  const auto* info = reinterpret_cast<j_decompress_ptr>(common);
  auto* monitor = reinterpret_cast<WorkMonitor*>(common->progress);
  if (info->input_scan_number != monitor->countedScan) {
    monitor->countedScan = info->input_scan_number;
    ++monitor->scansStarted;
    monitor->work += workOfScan(*info, currentScan(*info), sizeOfScan(*info));
    if (monitor->work > monitor->allowance) stopFor(common, ErrorState::Cause::TooMuchWork);
  }
  if (monitor->ticker == nullptr) return;
  // The jump must not leave from inside the handler, which would leave the exception half caught.
  bool hookFailed = false;
  try {
    monitor->ticker->tick();
  } catch (...) {
    monitor->hookError = std::current_exception();
    hookFailed = true;
  }
  if (hookFailed) stopFor(common, ErrorState::Cause::Hook);
}

// ---- Source manager over the input -------------------------------------------------------------

constexpr std::size_t kSourceBufferBytes = std::size_t{64} << 10;

ByteSource& sourceOf(j_decompress_ptr info) { return *reinterpret_cast<ByteSource*>(info->src); }

void startSource(j_decompress_ptr /*info*/) {}
void endSource(j_decompress_ptr /*info*/) {}

// Hands libjpeg an end marker in place of the missing data, as libjpeg's own sources do: an
// early end is only a warning.
void handOverEnd(j_decompress_ptr info, ByteSource& source) {
  WARNMS(info, JWRN_JPEG_EOF);
  source.endMarker[0] = 0xFF;
  source.endMarker[1] = JPEG_EOI;
  source.manager.next_input_byte = source.endMarker;
  source.manager.bytes_in_buffer = 2;
}

// The next piece of the input, at most what the allowance leaves. An empty input is an error;
// so is running out of allowance before the header is read.
boolean fillSourceBuffer(j_decompress_ptr info) {
  ByteSource& source = sourceOf(info);
  const std::uint64_t left = source.size > source.offset ? source.size - source.offset : 0;
  if (source.allowance == 0 && left > 0) {
    if (!source.frameKnown) stopFor(reinterpret_cast<j_common_ptr>(info), ErrorState::Cause::TooMuchBeforeFrame);
    handOverEnd(info, source);
    return TRUE;
  }
  std::uint64_t wanted = std::min(left, source.allowance);
  std::ptrdiff_t got = 0;
  if (source.file == nullptr) {
    source.manager.next_input_byte = source.memory + source.offset;
    got = static_cast<std::ptrdiff_t>(wanted);
  } else if (wanted > 0) {
    wanted = std::min<std::uint64_t>(wanted, source.bufferSize);
    got = source.file->ReadAt(source.offset, std::span<std::uint8_t>(source.buffer, static_cast<std::size_t>(wanted)));
    source.manager.next_input_byte = source.buffer;
  }
  if (got < 0) {
    ErrorState& errors = *reinterpret_cast<ErrorState*>(info->err);
    errors.readErrno = errno;
    stopFor(reinterpret_cast<j_common_ptr>(info), ErrorState::Cause::ReadError);
  }
  if (got == 0) {
    if (!source.started) ERREXIT(info, JERR_INPUT_EMPTY);
    handOverEnd(info, source);
    return TRUE;
  }
  source.started = true;
  source.offset += static_cast<std::uint64_t>(got);
  source.allowance -= static_cast<std::uint64_t>(got);
  source.bytesRead += static_cast<std::uint64_t>(got);
  source.manager.bytes_in_buffer = static_cast<std::size_t>(got);
  return TRUE;
}

// Segments libjpeg does not want are stepped over in the input, not read: what of them was
// already handed over goes back to the allowance.
void skipSourceBytes(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  ByteSource& source = sourceOf(info);
  const auto skipped = static_cast<std::uint64_t>(count);
  const std::uint64_t inBuffer = source.manager.bytes_in_buffer;
  const bool ended = source.manager.next_input_byte == source.endMarker;  // nothing more to give back
  if (skipped <= inBuffer) {
    source.manager.next_input_byte += skipped;
    source.manager.bytes_in_buffer -= static_cast<std::size_t>(skipped);
    if (!ended) source.allowance += skipped;
    return;
  }
  source.manager.bytes_in_buffer = 0;
  if (ended) return;
  source.allowance += inBuffer;
  source.offset = std::min(source.size, source.offset + (skipped - inBuffer));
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

void attachSourceStep(j_decompress_ptr info, void* context) {
  auto& source = *static_cast<ByteSource*>(context);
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

// Grey output goes straight into the picture's rows.
void readGreyRowsStep(j_decompress_ptr info, void* context) {
  auto& target = *static_cast<Picture*>(context);
  JSAMPROW rows[kRowsPerBatch];
  while (info->output_scanline < info->output_height) {
    const int first = static_cast<int>(info->output_scanline);
    const int count = std::min(kRowsPerBatch, static_cast<int>(info->output_height) - first);
    for (int i = 0; i < count; ++i) rows[i] = target.GreyRow(first + i);
    if (static_cast<int>(jpeg_read_scanlines(info, rows, static_cast<JDIMENSION>(count))) == 0) return;
  }
}

// The window's settings: its pictures must stay exactly as they have always been decoded.
void applyColorSettings(jpeg_decompress_struct& info) noexcept {
  info.dct_method = JDCT_FLOAT;
  info.do_block_smoothing = TRUE;
  // libjpeg turns YCCK into CMYK itself; everything else, greyscale included, it expands to RGB.
  info.out_color_space = isFourComponentInk(info.jpeg_color_space) ? JCS_CMYK : JCS_EXT_RGBX;
}

// The finding path's: straight to grey, libjpeg's default integer transform, no smoothing.
void applyGreySettings(jpeg_decompress_struct& info) noexcept {
  info.dct_method = JDCT_ISLOW;
  info.do_block_smoothing = FALSE;
  info.out_color_space = JCS_GRAYSCALE;
}

void applyCommonSettings(jpeg_decompress_struct& info) noexcept {
  info.scale_num = 1;
  info.scale_denom = 1;
  info.buffered_image = FALSE;
  info.quantize_colors = FALSE;
  info.raw_data_out = FALSE;
}

JpegOutput outputKindOf(Output output, J_COLOR_SPACE space) noexcept {
  if (output == Output::Grey) return JpegOutput::Grey;
  return isFourComponentInk(space) ? JpegOutput::InkToRgbx : JpegOutput::Rgbx;
}

constexpr std::uint64_t kLongMax = static_cast<std::uint64_t>(std::numeric_limits<long>::max());

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) noexcept { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

Decompressor::Decompressor(std::span<const std::uint8_t> bytes, const LoadLimits& limits)
    : limits_(limits), inputBytes_(bytes.size()) {
  source_.memory = bytes.data();
  setUp(attachSourceStep, &source_);
}

Decompressor::Decompressor(const InputFile& file, const LoadLimits& limits)
    : limits_(limits), sourceBuffer_(kSourceBufferBytes), inputBytes_(file.Size()) {
  source_.file = &file;
  source_.buffer = sourceBuffer_.data();
  source_.bufferSize = sourceBuffer_.size();
  setUp(attachSourceStep, &source_);
}

void Decompressor::setUp(void (*attach)(j_decompress_ptr, void*), void* context) {
  source_.size = inputBytes_;
  source_.allowance = kMaxJpegBytesBeforePicture;
  info_.err = jpeg_std_error(&errors_.manager);
  errors_.manager.error_exit = jumpOutOfLibjpeg;
  errors_.manager.emit_message = noteMessage;
  errors_.manager.output_message = ignoreOutput;
  monitor_.manager.progress_monitor = monitorDecoding;
  monitor_.allowance = UINT64_MAX;
  try {
    runGuarded(createStep, nullptr);
    // jpeg_create_decompress keeps err but clears the rest, the progress monitor included.
    info_.progress = &monitor_.manager;
    // The plan sets the limit that fits the picture; until then, what the file may hold at all.
    info_.mem->max_memory_to_use = static_cast<long>(std::min(limits_.memoryAllowance(inputBytes_), kLongMax));
    runGuarded(attach, context);
  } catch (...) {
    jpeg_destroy_decompress(&info_);  // the destructor does not run for a half-built object
    throw;
  }
}

Decompressor::~Decompressor() { jpeg_destroy_decompress(&info_); }

void Decompressor::ReadHeader() {
  runGuarded(readHeaderStep, nullptr);
  source_.frameKnown = true;
  source_.allowance = jpegReadAllowance(pictureBlocks());
}

bool Decompressor::CanDecodeGrey() const noexcept { return !isFourComponentInk(info_.jpeg_color_space); }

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

// As libjpeg decides it: a progressive file, or a first scan without every component, makes
// libjpeg keep the whole picture's coefficients.
bool Decompressor::hasSeveralScans() const noexcept {
  return info_.progressive_mode != 0 || info_.comps_in_scan < info_.num_components;
}

std::uint64_t Decompressor::Plan(Output output) {
  const auto width = std::uint64_t{info_.image_width};
  const auto height = std::uint64_t{info_.image_height};
  checkPixelBudget(width, height, limits_.maxPixels);

  const std::uint64_t blocks = pictureBlocks();
  checkJpegDataCoversPicture(inputBytes_, info_.arith_code != 0, width, height, blocks);
  const bool several = hasSeveralScans();
  const std::uint64_t pixels = width * height;
  pictureMemory_ = pixels * (output == Output::Grey ? 1 : sizeof(TColor));
  libjpegMemory_ = libjpegRowMemory(width, info_.num_components) + (several ? blocks * kJpegCoefficientBytesPerBlock : 0);
  // The read buffer counts for bytes in memory too, so that both ways of reading give one outcome.
  const std::uint64_t holds = pictureMemory_ + libjpegMemory_ + kSourceBufferBytes;
  checkMemoryAllowance(inputBytes_, width, height, holds, limits_);

  std::uint64_t work = jpegOutputWork(outputKindOf(output, info_.jpeg_color_space), pixels, blocks);
  if (several) work += blocks * kJpegCoefficientStoreWorkPerBlock;
  const ScanHeader first = currentScan(info_);
  work += workOfScan(info_, first, sizeOfScan(info_, first));
  const std::uint64_t allowed = limits_.workAllowance(inputBytes_);
  monitor_.work = work;  // the monitor adds each later scan as libjpeg starts it
  monitor_.allowance = allowed;
  monitor_.countedScan = info_.input_scan_number;
  monitor_.scansStarted = 1;
  if (several) work = workOfLaterScans(work, allowed);
  plannedWork_ = work;
  checkWorkAllowance(inputBytes_, work, limits_);

  info_.mem->max_memory_to_use = static_cast<long>(std::min(libjpegMemory_, kLongMax));
  plannedOutput_ = output;
  planned_ = true;
  return holds;
}

namespace {

// What the walk over the later scans adds up.
struct LaterScans {
  const jpeg_decompress_struct& info;
  std::uint64_t work;
  std::uint64_t limit;

  static bool visit(void* context, const ScanHeader& scan) {
    auto& later = *static_cast<LaterScans*>(context);
    const ScanSize size = sizeOfScan(later.info, scan);
    if (size.blocks == 0) return false;
    later.work = saturatingAdd(later.work, workOfScan(later.info, scan, size));
    return later.work <= later.limit;
  }
};

}  // namespace

std::uint64_t Decompressor::workOfLaterScans(std::uint64_t work, std::uint64_t limit) {
  LaterScans later{info_, work, limit};
  ScanFinder finder(LaterScans::visit, &later, info_.restart_interval);
  // First what libjpeg holds already, then on through the input, as far as libjpeg may read.
  if (source_.manager.next_input_byte != source_.endMarker &&
      !finder.Feed(std::span<const std::uint8_t>(source_.manager.next_input_byte, source_.manager.bytes_in_buffer))) {
    return later.work;
  }
  std::uint64_t at = source_.manager.next_input_byte == source_.endMarker ? inputBytes_ : source_.offset;
  const std::uint64_t end = std::min(inputBytes_, saturatingAdd(source_.offset, source_.allowance));
  std::vector<std::uint8_t> piece(source_.file != nullptr ? kSourceBufferBytes : 0);
  while (at < end && !finder.Ended()) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kSourceBufferBytes, end - at));
    std::span<const std::uint8_t> bytes;
    if (source_.file == nullptr) {
      bytes = std::span<const std::uint8_t>(source_.memory + at, wanted);
    } else {
      const std::ptrdiff_t got = source_.file->ReadAt(at, std::span<std::uint8_t>(piece.data(), wanted));
      if (got < 0) throw EFOpenError(source_.file->Name(), systemErrorReason());
      if (got == 0) break;
      bytes = std::span<const std::uint8_t>(piece).first(static_cast<std::size_t>(got));
    }
    walkedBytes_ += bytes.size();
    at += bytes.size();
    finder.Feed(bytes);
  }
  return later.work;
}

void Decompressor::startDecoding(Output output, int width, int height, ProgressTicker* ticker) {
  if (!planned_ || plannedOutput_ != output) {
    throw Exception("JPEG decoder asked to decode what it did not plan");
  }
  applyCommonSettings(info_);
  if (output == Output::Grey) {
    applyGreySettings(info_);
  } else {
    applyColorSettings(info_);
  }
  monitor_.ticker = ticker;
  runGuarded(startStep, nullptr);
  if (static_cast<int>(info_.output_width) != width || static_cast<int>(info_.output_height) != height) {
    throw Exception("JPEG decoder gave " + std::to_string(info_.output_width) + " x " +
                    std::to_string(info_.output_height) + " pixels for a " + std::to_string(width) + " x " +
                    std::to_string(height) + " picture");
  }
}

void Decompressor::DecodeInto(TBitmap& target, ProgressTicker* ticker) {
  startDecoding(Output::Color, target.Width(), target.Height(), ticker);
  runGuarded(info_.out_color_space == JCS_CMYK ? readCmykRowsStep : readRgbxRowsStep, &target);
}

void Decompressor::DecodeInto(Picture& target, ProgressTicker* ticker) {
  startDecoding(Output::Grey, target.Width(), target.Height(), ticker);
  runGuarded(readGreyRowsStep, &target);
}

LoadCost Decompressor::Cost() const noexcept {
  LoadCost cost;
  cost.bytesRead = source_.bytesRead + walkedBytes_;
  cost.scansStarted = planned_ ? monitor_.scansStarted : 0;
  cost.libjpegMemory = planned_ ? libjpegMemory_ : 0;
  cost.pictureMemory = planned_ ? pictureMemory_ : 0;
  cost.plannedWork = plannedWork_;
  cost.countedWork = planned_ ? monitor_.work : 0;
  return cost;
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
    case ErrorState::Cause::TooMuchWork: throw EJPEGTooMuchWork(inputBytes_, monitor_.work, monitor_.allowance);
    case ErrorState::Cause::TooMuchBeforeFrame: throw EJPEGTooMuchBeforeFrame(kMaxJpegBytesBeforePicture);
    case ErrorState::Cause::ReadError: throw EFOpenError(source_.file->Name(), std::strerror(errors_.readErrno));
    case ErrorState::Cause::Hook: std::rethrow_exception(std::exchange(monitor_.hookError, nullptr));
    case ErrorState::Cause::Libjpeg: break;
  }
  throw EJPEG(errors_.manager.msg_code);
}

}  // namespace tallyimaging::jpeg
