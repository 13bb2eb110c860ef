// SPDX-License-Identifier: Apache-2.0
#include "PngReader.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "LoadBudget.h"

namespace tallyimaging {

namespace {

// Deflate's best case: 258 bytes from a code of 1 to 2 bits, so the data cannot inflate beyond
// about 1032 times its size; allow a little for the stream's own framing.
constexpr std::uint64_t kMostInflatedBytesPerByte = 1032;
constexpr std::uint64_t kInflationSlackBytes = 4096;
// Rows decoded between calls of the progress hook, and the size of the batch they go through.
constexpr int kRowsPerBatch = 16;
// libpng's message for a zlib stream that ends before the picture does.
constexpr const char* kNotEnoughImageData = "Not enough image data";
// Known chunks that the picture does not need: they are skipped unread, so that neither their
// checks nor their decompression cost anything.
constexpr png_byte kSkippedChunks[] = "iCCP\0iTXt\0tEXt\0zTXt\0sPLT\0eXIf\0hIST\0pCAL\0sCAL\0tIME";

// What libpng's callbacks reach through its io and error pointers. Plain data: the guarded steps
// below may be left by longjmp.
struct PngInput {
  const InputFile* file;
  std::uint64_t offset;
  bool endedEarly;  // a read went past the end of the file
  int readErrno;    // errno of a failed read, or 0
  std::array<char, 200> message;  // libpng's last error
};

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
  std::snprintf(input->message.data(), input->message.size(), "%s", message != nullptr ? message : "unknown error");
  png_longjmp(png, 1);
}

void onPngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

void readPngBytes(png_structp png, png_bytep data, std::size_t length) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  const std::ptrdiff_t got = input->file->ReadAt(input->offset, std::span<std::uint8_t>(data, length));
  if (got < 0) {
    input->readErrno = errno;
    png_error(png, "read error");
  }
  input->offset += static_cast<std::uint64_t>(got);
  if (static_cast<std::size_t>(got) < length) {
    input->endedEarly = true;
    png_error(png, "the file ends early");
  }
}

// libpng's read and info structs, destroyed together.
class PngDecoder {
 public:
  explicit PngDecoder(PngInput& input) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, onPngError, onPngWarning);
    if (png_ == nullptr) throw std::bad_alloc();
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) {
      png_destroy_read_struct(&png_, nullptr, nullptr);
      throw std::bad_alloc();
    }
    png_set_read_fn(png_, &input, readPngBytes);
  }
  ~PngDecoder() { png_destroy_read_struct(&png_, &info_, nullptr); }
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  png_structp png() const noexcept { return png_; }
  png_infop info() const noexcept { return info_; }

  // Runs step(png, info, context) so that a libpng error returns false instead of jumping
  // further. The step holds only trivially destructible objects and never throws.
  bool run(void (*step)(png_structp, png_infop, void*), void* context) noexcept {
    if (setjmp(png_jmpbuf(png_)) != 0) return false;
    step(png_, info_, context);
    return true;
  }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

void readInfoStep(png_structp png, png_infop info, void* /*context*/) {
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                              static_cast<int>(sizeof kSkippedChunks / 5));
  png_read_info(png, info);
}

// The transforms that leave one byte per sample: grey, grey and alpha, palette indices, RGB or
// RGBA.
void setTransformsStep(png_structp png, png_infop info, void* /*context*/) {
  const int colorType = png_get_color_type(png, info);
  if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_packing(png);
  } else {
    if (colorType == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  }
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  png_read_update_info(png, info);
}

struct RowBatch {
  png_bytep* rows;
  png_uint_32 count;
};

void readRowsStep(png_structp png, png_infop /*info*/, void* context) {
  const auto& batch = *static_cast<const RowBatch*>(context);
  png_read_rows(png, batch.rows, nullptr, batch.count);
}

std::uint8_t overWhite(std::uint8_t value, std::uint8_t alpha) noexcept {
  return static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// How one row of libpng's output becomes a row of the picture.
enum class RowKind { Grey, GreyAlpha, PaletteGrey, PaletteColor, Rgb, Rgba };

struct Layout {
  int width = 0;
  int height = 0;
  RowKind kind = RowKind::Grey;
  bool interlaced = false;
  std::size_t rowBytes = 0;     // of libpng's output row
  std::uint64_t rawRowBytes = 0;  // of the file's own rows, before any transform
  std::array<TColor, 256> palette{};  // laid over white; black for indices beyond the palette
};

bool isGrey(RowKind kind) noexcept {
  return kind == RowKind::Grey || kind == RowKind::GreyAlpha || kind == RowKind::PaletteGrey;
}

// The palette with its transparency laid over white; whether every entry is a grey.
bool readPalette(png_structp png, png_infop info, std::array<TColor, 256>& palette) {
  palette.fill(clBlack);
  png_colorp colors = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colors, &count);
  png_bytep alphas = nullptr;
  int alphaCount = 0;
  png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
  bool grey = true;
  for (int i = 0; i < count && i < 256; ++i) {
    const std::uint8_t alpha = i < alphaCount ? alphas[i] : 255;
    const png_color c = colors[i];
    palette[static_cast<std::size_t>(i)] = rgbColor(overWhite(c.red, alpha), overWhite(c.green, alpha), overWhite(c.blue, alpha));
    grey = grey && c.red == c.green && c.green == c.blue;
  }
  return grey;
}

void convertRow(const Layout& layout, const std::uint8_t* in, Picture& picture, TBitmap& bitmap, int y) {
  const int width = layout.width;
  if (isGrey(layout.kind)) {
    std::uint8_t* out = picture.GreyRow(y);
    switch (layout.kind) {
      case RowKind::Grey: std::memcpy(out, in, static_cast<std::size_t>(width)); break;
      case RowKind::GreyAlpha:
        for (int x = 0; x < width; ++x, in += 2) out[x] = overWhite(in[0], in[1]);
        break;
      default:
        for (int x = 0; x < width; ++x) out[x] = redOf(layout.palette[in[x]]);
        break;
    }
    return;
  }
  TColor* out = bitmap.ScanLine(y);
  switch (layout.kind) {
    case RowKind::PaletteColor:
      for (int x = 0; x < width; ++x) out[x] = layout.palette[in[x]];
      break;
    case RowKind::Rgb:
      for (int x = 0; x < width; ++x, in += 3) out[x] = rgbColor(in[0], in[1], in[2]);
      break;
    default:
      for (int x = 0; x < width; ++x, in += 4) out[x] = rgbColor(overWhite(in[0], in[3]), overWhite(in[1], in[3]), overWhite(in[2], in[3]));
      break;
  }
}

void fillWhite(const Layout& layout, Picture& picture, TBitmap& bitmap, int fromRow) {
  for (int y = fromRow; y < layout.height; ++y) {
    if (isGrey(layout.kind)) {
      std::memset(picture.GreyRow(y), 0xFF, static_cast<std::size_t>(layout.width));
    } else {
      std::fill_n(bitmap.ScanLine(y), layout.width, clWhite);
    }
  }
}

RowKind rowKindOf(png_structp png, png_infop info, Layout& layout) {
  const int colorType = png_get_color_type(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    return readPalette(png, info, layout.palette) ? RowKind::PaletteGrey : RowKind::PaletteColor;
  }
  switch (png_get_channels(png, info)) {
    case 1: return RowKind::Grey;
    case 2: return RowKind::GreyAlpha;
    case 3: return RowKind::Rgb;
    default: return RowKind::Rgba;
  }
}

class PngLoad {
 public:
  PngLoad(const InputFile& file, LoadEvents* events, std::uint64_t maxPixels)
      : input_{&file, 0, false, 0, {}}, decoder_(input_), events_(events), maxPixels_(maxPixels) {}

  Picture Read() {
    run(readInfoStep, nullptr);
    readLayout();
    checkBudgets();
    allocate();
    const bool complete = layout_.interlaced ? readInterlaced() : readInBatches();
    if (!complete && events_ != nullptr) events_->endedEarly = true;
    if (!isGrey(layout_.kind)) picture_ = Picture(std::move(bitmap_));
    return std::move(picture_);
  }

 private:
  void run(void (*step)(png_structp, png_infop, void*), void* context) {
    if (!decoder_.run(step, context)) throwErrorOfStep();
  }

  [[noreturn]] void throwErrorOfStep() const {
    if (input_.readErrno != 0) throw EFOpenError(input_.file->Name(), std::strerror(input_.readErrno));
    throw EPNG(input_.message.data());
  }

  // Whether the step that failed ran out of data rather than met a fault.
  bool ranOutOfData() const {
    return input_.readErrno == 0 && (input_.endedEarly || std::strcmp(input_.message.data(), kNotEnoughImageData) == 0);
  }

  void readLayout() {
    png_structp png = decoder_.png();
    png_infop info = decoder_.info();
    layout_.width = static_cast<int>(png_get_image_width(png, info));
    layout_.height = static_cast<int>(png_get_image_height(png, info));
    layout_.rawRowBytes = png_get_rowbytes(png, info);
    layout_.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // The pixel budget comes before any transform is set up for the picture's rows.
    checkPixelBudget(static_cast<std::uint64_t>(layout_.width), static_cast<std::uint64_t>(layout_.height), maxPixels_);
    run(setTransformsStep, nullptr);
    layout_.rowBytes = png_get_rowbytes(png, info);
    layout_.kind = rowKindOf(png, info, layout_);
  }

  void checkBudgets() const {
    const auto width = static_cast<std::uint64_t>(layout_.width);
    const auto height = static_cast<std::uint64_t>(layout_.height);
    const std::uint64_t fileBytes = input_.file->Size();
    // Every row starts with its filter byte, and inflating cannot make more than the ratio allows.
    const std::uint64_t rawBytes = height * (layout_.rawRowBytes + 1);
    const std::uint64_t neededBytes = rawBytes > kInflationSlackBytes ? (rawBytes - kInflationSlackBytes) / kMostInflatedBytesPerByte : 0;
    if (fileBytes < neededBytes) throw ECompressedDataTooShort("PNG file", fileBytes, width, height, neededBytes);
    checkMemoryAllowance(fileBytes, width, height, heldBytes(), LoadLimits{});
    const std::uint64_t work = decodingWork(rawBytes, width * height * (isGrey(layout_.kind) ? 1 : sizeof(TColor)));
    if (work > loadWorkAllowance(fileBytes)) throw ETooMuchDecoding(fileBytes, work, loadWorkAllowance(fileBytes));
  }

  // The picture, the rows on their way to it, and libpng's own two rows of the file.
  std::uint64_t heldBytes() const {
    const auto pixels = static_cast<std::uint64_t>(layout_.width) * static_cast<std::uint64_t>(layout_.height);
    const std::uint64_t pictureBytes = pixels * (isGrey(layout_.kind) ? 1 : sizeof(TColor));
    const std::uint64_t rows = layout_.interlaced ? static_cast<std::uint64_t>(layout_.height) : kRowsPerBatch;
    return pictureBytes + rows * layout_.rowBytes + 2 * (layout_.rawRowBytes + 1);
  }

  void allocate() {
    if (events_ != nullptr && events_->reserveMemory) events_->reserveMemory(heldBytes());
    if (isGrey(layout_.kind)) {
      picture_ = Picture::Grey(layout_.width, layout_.height);
    } else {
      bitmap_.SetSizeForOverwrite(layout_.width, layout_.height);
    }
  }

  void progress() const {
    if (events_ != nullptr && events_->progress) events_->progress();
  }

  // Rows of a plain file, a batch at a time through one buffer. Rows the data does not reach
  // are white; returns whether it reached them all.
  bool readInBatches() {
    std::vector<std::uint8_t> buffer(layout_.rowBytes * kRowsPerBatch);
    std::array<png_bytep, kRowsPerBatch> rows{};
    for (int i = 0; i < kRowsPerBatch; ++i) rows[static_cast<std::size_t>(i)] = buffer.data() + layout_.rowBytes * static_cast<std::size_t>(i);
    for (int first = 0; first < layout_.height; first += kRowsPerBatch) {
      const int count = std::min(kRowsPerBatch, layout_.height - first);
      RowBatch batch{rows.data(), static_cast<png_uint_32>(count)};
      if (!decoder_.run(readRowsStep, &batch)) {
        if (!ranOutOfData()) throwErrorOfStep();
        fillWhite(layout_, picture_, bitmap_, first);  // the rows of a batch cut short are not told apart
        return false;
      }
      for (int i = 0; i < count; ++i) convertRow(layout_, rows[static_cast<std::size_t>(i)], picture_, bitmap_, first + i);
      progress();
    }
    return true;
  }

  // An interlaced file fills every row in each of its seven passes, so its rows are held whole
  // (white where a pass is missing) until the last pass. Returns whether every pass was complete.
  bool readInterlaced() {
    std::vector<std::uint8_t> buffer(layout_.rowBytes * static_cast<std::size_t>(layout_.height), 0xFF);
    std::vector<png_bytep> rows(static_cast<std::size_t>(layout_.height));
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = buffer.data() + layout_.rowBytes * y;
    const int passes = png_set_interlace_handling(decoder_.png());
    bool complete = true;
    for (int pass = 0; pass < passes && complete; ++pass) {
      for (int first = 0; first < layout_.height && complete; first += kRowsPerBatch) {
        const int count = std::min(kRowsPerBatch, layout_.height - first);
        RowBatch batch{rows.data() + first, static_cast<png_uint_32>(count)};
        complete = decoder_.run(readRowsStep, &batch);
        progress();
      }
    }
    if (!complete && !ranOutOfData()) throwErrorOfStep();
    for (int y = 0; y < layout_.height; ++y) convertRow(layout_, rows[static_cast<std::size_t>(y)], picture_, bitmap_, y);
    return complete;
  }

  PngInput input_;
  PngDecoder decoder_;
  LoadEvents* events_;
  std::uint64_t maxPixels_;
  Layout layout_;
  Picture picture_;
  TBitmap bitmap_;
};

}  // namespace

Picture readPng(const InputFile& file, LoadEvents* events, std::uint64_t maxPixels) {
  return PngLoad(file, events, maxPixels).Read();
}

namespace {

class PngPage final : public PageSource {
 public:
  explicit PngPage(InputFile file) : file_(std::move(file)) {}
  int PageCount() const noexcept override { return 1; }
  Picture ReadPage(int /*page*/, LoadEvents* events) override { return readPng(file_, events); }

 private:
  InputFile file_;
};

}  // namespace

std::unique_ptr<PageSource> openPngPages(InputFile file, PixelUse /*use*/) {
  return std::make_unique<PngPage>(std::move(file));
}

}  // namespace tallyimaging
