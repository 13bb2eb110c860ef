// SPDX-License-Identifier: Apache-2.0
// Decoder speed. Wherever two things are compared, both run in every round, in turn (which goes
// first alternates), and the medians of all rounds are compared, so that a busy machine slows
// both alike. Pin the program to one core.
//
// - the worst case (one '?' never repaired, so every repair row is read) in each pixel format,
//   against a plain pass over the same bytes (PlainPass.cpp, -O3); also with each kernel set;
// - a clean symbol, from an owned bitmap and end to end from a caller's buffer;
// - the first touch of a fresh owned bitmap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/mman.h>

#include "BarcodePainter.h"
#include "Code39Dll.h"
#include "Darkness.h"
#include "FormatBytes.h"
#include "PixelRows.h"
#include "PlainPass.h"
#include "Rounds.h"
#include "Tallyread.h"

namespace {


constexpr const char* kCleanText = "*TALLYREAD-0123456789*";
constexpr int kWidth = 2500;
constexpr int kHeight = 1200;
// Each comparison's rounds; the medians of at least 20 are asked for.
constexpr int kRounds = 41;

// A white picture of the given size with the text centred across it on every row.
TBitmap picture(const std::string& text, const tallytest::BarcodeStyle& style, int width, int height) {
  tallytest::BarcodeStyle centred = style;
  centred.quietZone = (width - tallytest::symbolWidth(text, {style.narrow, style.wide, style.gap, 0})) / 2;
  TBitmap bitmap;
  bitmap.SetSize(width, height);
  tallytest::paintSymbol(bitmap, text, centred, 0, height);
  return bitmap;
}

// The clean symbol spread over most of the width, as a scan of a label would be.
TBitmap cleanPicture(int width, int height) {
  const int characters = static_cast<int>(std::char_traits<char>::length(kCleanText));
  const int narrow = std::max(1, width * 8 / 10 / (characters * 15));
  return picture(kCleanText, {narrow, narrow * 5 / 2, narrow, 0}, width, height);
}

// As many characters as fill four fifths of the width, at one bar size for every picture size so
// that the work per pixel stays the same; one '?' (a pattern that is no character) is never
// repaired, so every repair row is read.
TBitmap worstCasePicture(int width, int height) {
  const tallytest::BarcodeStyle style{4, 10, 4, 0};
  const int characterWidth = 6 * style.narrow + 3 * style.wide + style.gap;
  const int characters = std::max(3, width * 4 / 5 / characterWidth);
  std::string text = "*";
  for (int i = 1; i < characters - 1; ++i) text += i == 2 ? '?' : "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[i % 36];
  text += '*';
  return picture(text, style, width, height);
}

// A picture as a caller in another format holds it: its bytes, and a view of them.
struct HeldPicture {
  std::vector<std::uint8_t> bytes;
  TBitmap view;
};

HeldPicture hold(const TBitmap& bitmap, TPixelFormat format) {
  const std::ptrdiff_t stride = std::ptrdiff_t{bitmap.Width()} * bytesPerPixel(format);
  HeldPicture held{tallytest::pixelBytes(bitmap, format, stride), {}};
  held.view = TBitmap::View(held.bytes.data(), bitmap.Width(), bitmap.Height(), stride, format);
  return held;
}

// The rows the decoder reads for the damaged symbol: the middle row, then Height/6 to Height - 1
// (row Height lies outside and is not read), each from x = 1 to x = Width - 1.
std::vector<int> worstCaseRows(int height) {
  std::vector<int> rows{tallyread::roundHalfToEven(height, 2)};
  for (int y = tallyread::roundHalfToEven(height, 6); y < height; ++y) rows.push_back(y);
  return rows;
}

std::int64_t worstCaseBytes(const TBitmap& bitmap) {
  return static_cast<std::int64_t>(worstCaseRows(bitmap.Height()).size()) * (bitmap.Width() - 1) *
         bytesPerPixel(bitmap.PixelFormat());
}

// The plain pass over the same bytes of the same rows: the three channels of 32-bit pixels, every
// byte of the others.
std::uint64_t plainPass(const TBitmap& bitmap, const std::vector<int>& rows) {
  const auto* pixels = static_cast<const std::uint8_t*>(bitmap.Layout().pixels);
  const int pixelBytes = bytesPerPixel(bitmap.PixelFormat());
  const auto count = static_cast<std::size_t>(bitmap.Width() - 1);
  std::uint64_t sum = 0;
  for (const int y : rows) {
    const std::uint8_t* first = pixels + static_cast<std::ptrdiff_t>(y) * bitmap.Stride() + pixelBytes;
    sum += pixelBytes == 4 ? tallybench::sumChannels32(reinterpret_cast<const std::uint32_t*>(first), count)
                           : tallybench::sumBytes(first, count * static_cast<std::size_t>(pixelBytes));
  }
  return sum;
}

// Runs both sides once per iteration of `state`, in turn, and reports the medians of each side
// (as milliseconds or microseconds per call and, given the bytes each reads, as GB/s), their
// ratio, and the ratio aimed at where there is one.
template <class Measured, class Reference>
void compareInRounds(benchmark::State& state, std::int64_t bytes, const char* unit, double target,
                     Measured&& measured, Reference&& reference) {
  const tallybench::RoundTimes times = tallybench::timeInTurns(state, measured, reference);
  const double measuredMedian = tallybench::median(times.measured) / 1e3;  // seconds
  const double referenceMedian = tallybench::median(times.reference) / 1e3;
  const double scale = std::string(unit) == "us" ? 1e6 : 1e3;
  state.counters[std::string("this_") + unit] = measuredMedian * scale;
  state.counters[std::string("ref_") + unit] = referenceMedian * scale;
  if (bytes > 0) {
    state.counters["this_GBps"] = static_cast<double>(bytes) / measuredMedian / 1e9;
    state.counters["ref_GBps"] = static_cast<double>(bytes) / referenceMedian / 1e9;
  }
  state.counters["ratio"] = measuredMedian / referenceMedian;
  if (target > 0) state.counters["target"] = target;
}

// 1.0 against the RGBX pass, whose pixels every loader gives; 1.5 for the other formats.
double worstCaseTarget(TPixelFormat format) { return format == pfRGBX32 ? 1.0 : 1.5; }

// The worst case through the library, from an owned RGBX bitmap or a view in another format.
void BM_WorstCaseAgainstPlainPass(benchmark::State& state) {
  const auto format = static_cast<TPixelFormat>(state.range(0));
  const TBitmap owned = worstCasePicture(kWidth, kHeight);
  const HeldPicture held = hold(owned, format);
  const TBitmap& bitmap = format == pfRGBX32 ? owned : held.view;
  const std::vector<int> rows = worstCaseRows(bitmap.Height());
  if (*getImage39Code(&bitmap) != '\0') state.SkipWithError("damaged symbol was read");
  state.SetLabel(tallytest::formatName(format));
  compareInRounds(
      state, worstCaseBytes(bitmap), "ms", worstCaseTarget(format),
      [&] { benchmark::DoNotOptimize(getImage39Code(&bitmap)); },
      [&] { benchmark::DoNotOptimize(plainPass(bitmap, rows)); });
}
BENCHMARK(BM_WorstCaseAgainstPlainPass)
    ->ArgName("format")
    ->DenseRange(pfRGBX32, pfGrey8)
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

// The same work with each kernel set this processor runs (0 portable, 1 SSE2, 2 AVX2): the middle
// row read, then the repair pass, as the entry point does for this picture.
void BM_WorstCaseWithKernels(benchmark::State& state) {
  const auto runnable = tallyread::runnableDarknessKernels();
  if (static_cast<std::size_t>(state.range(0)) >= runnable.size()) {
    state.SkipWithError("this processor does not run these kernels");
    for (auto _ : state) {
    }
    return;
  }
  const tallyread::DarknessKernels& kernels = *runnable[static_cast<std::size_t>(state.range(0))];
  const auto format = static_cast<TPixelFormat>(state.range(1));
  const TBitmap owned = worstCasePicture(kWidth, kHeight);
  const HeldPicture held = hold(owned, format);
  const TBitmap& bitmap = format == pfRGBX32 ? owned : held.view;
  const std::vector<int> rows = worstCaseRows(bitmap.Height());
  const tallyread::PixelRows pixelRows = *tallyread::readableRows(&bitmap);
  const auto worstCase = [&] {
    std::string text;
    tallyread::decodeRow(tallyread::roundHalfToEven(pixelRows.height, 2), tallyread::kLightThreshold, pixelRows, text,
                         tallyread::Direction::Forward, kernels);
    tallyread::repairFromRows(text, pixelRows, tallyread::Direction::Forward, kernels);
    return text;
  };
  if (worstCase().find(tallyread::kUnreadable) == std::string::npos) state.SkipWithError("damaged symbol repaired");
  state.SetLabel(std::string(kernels.name) + " " + tallytest::formatName(format));
  compareInRounds(
      state, worstCaseBytes(bitmap), "ms", worstCaseTarget(format), [&] { benchmark::DoNotOptimize(worstCase()); },
      [&] { benchmark::DoNotOptimize(plainPass(bitmap, rows)); });
}
BENCHMARK(BM_WorstCaseWithKernels)
    ->ArgNames({"kernels", "format"})
    ->ArgsProduct({{0, 1, 2}, {pfRGBX32, pfBGRX32, pfRGB24, pfBGR24, pfGrey8}})
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

// The worst case at 1, 4 and 16 million pixels: the time per pixel read stays the same.
void BM_WorstCaseGrowth(benchmark::State& state) {
  const TBitmap bitmap = worstCasePicture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (*getImage39Code(&bitmap) != '\0') state.SkipWithError("damaged symbol was read");
  for (auto _ : state) benchmark::DoNotOptimize(getImage39Code(&bitmap));
  const double bytes = static_cast<double>(worstCaseBytes(bitmap)) * static_cast<double>(state.iterations());
  state.counters["time_per_pixel"] = benchmark::Counter(bytes / 4, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_second"] = benchmark::Counter(bytes, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WorstCaseGrowth)
    ->Args({1414, 707})
    ->Args({2828, 1414})
    ->Args({5657, 2828})
    ->Unit(benchmark::kMillisecond);

void BM_CleanSymbol(benchmark::State& state) {
  const TBitmap bitmap = cleanPicture(kWidth, kHeight);
  if (std::string(getImage39Code(&bitmap)) != "TALLYREAD-0123456789") state.SkipWithError("clean symbol not read");
  for (auto _ : state) benchmark::DoNotOptimize(getImage39Code(&bitmap));
}
BENCHMARK(BM_CleanSymbol)->Unit(benchmark::kMicrosecond);

// A clean symbol end to end from a caller's buffer (making the view, then decoding) against the
// decode of an owned bitmap of the same picture. Each side is 100 calls per round.
void BM_CleanSymbolFromCallerBuffer(benchmark::State& state) {
  constexpr int kCalls = 100;
  const auto format = static_cast<TPixelFormat>(state.range(0));
  const TBitmap owned = cleanPicture(kWidth, kHeight);
  const HeldPicture held = hold(owned, format);
  const void* pixels = held.bytes.data();
  const std::ptrdiff_t stride = held.view.Stride();
  if (std::string(getImage39Code(&held.view)) != "TALLYREAD-0123456789") state.SkipWithError("clean symbol not read");
  state.SetLabel(tallytest::formatName(format));
  compareInRounds(
      state, 0, "us", 1.2,
      [&] {
        for (int call = 0; call < kCalls; ++call) {
          const TBitmap view = TBitmap::View(pixels, kWidth, kHeight, stride, format);
          benchmark::DoNotOptimize(getImage39Code(&view));
        }
      },
      [&] {
        for (int call = 0; call < kCalls; ++call) benchmark::DoNotOptimize(getImage39Code(&owned));
      });
  // Per call rather than per round.
  state.counters["this_us"] = state.counters["this_us"] / kCalls;
  state.counters["ref_us"] = state.counters["ref_us"] / kCalls;
}
BENCHMARK(BM_CleanSymbolFromCallerBuffer)
    ->ArgName("format")
    ->Arg(pfGrey8)
    ->Arg(pfBGR24)
    ->Arg(pfRGBX32)
    ->Iterations(kRounds);

// Writes every pixel of `height` rows of `width` colours.
void writeEveryPixel(TColor* pixels, int width, int height) {
  for (int y = 0; y < height; ++y) {
    TColor* row = pixels + static_cast<std::ptrdiff_t>(y) * width;
    for (int x = 0; x < width; ++x) row[x] = rgbColor(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0);
  }
}

// First touch of a fresh owned bitmap of 4000 x 3000 (48 MB): SetSizeForOverwrite, then every
// pixel written, as a loader does. Beside it the same writes to fresh memory that is kept on small
// pages, for scale.
void BM_OwnedBitmapFirstTouch(benchmark::State& state) {
  constexpr int kBitmapWidth = 4000;
  constexpr int kBitmapHeight = 3000;
  constexpr std::size_t kBytes = std::size_t{kBitmapWidth} * kBitmapHeight * sizeof(TColor);
  compareInRounds(
      state, static_cast<std::int64_t>(kBytes), "ms", 0,
      [&] {
        TBitmap bitmap;
        bitmap.SetSizeForOverwrite(kBitmapWidth, kBitmapHeight);
        writeEveryPixel(bitmap.ScanLine(0), kBitmapWidth, kBitmapHeight);
        benchmark::DoNotOptimize(bitmap.ScanLine(kBitmapHeight - 1)[kBitmapWidth - 1]);
      },
      [&] {
        void* memory = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) std::abort();
        madvise(memory, kBytes, MADV_NOHUGEPAGE);
        writeEveryPixel(static_cast<TColor*>(memory), kBitmapWidth, kBitmapHeight);
        benchmark::DoNotOptimize(static_cast<TColor*>(memory)[kBytes / sizeof(TColor) - 1]);
        munmap(memory, kBytes);
      });
}
BENCHMARK(BM_OwnedBitmapFirstTouch)->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
