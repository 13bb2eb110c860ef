// Decoder speed: a clean symbol, the worst case (every repair row read), and how it grows.
// The worst case is also measured against a plain pass that sums the brightness of the same
// pixels through the same bitmap type, in the same run, and the ratio is reported beside them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <string>

#include "BarcodePainter.h"
#include "Tallyread.h"

namespace {

constexpr const char* kCleanText = "*TALLYREAD-0123456789*";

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

// Pixels the decoder reads for the damaged symbol: the middle row and rows Height/6 to Height,
// each from x = 1 to x = Width.
std::int64_t worstCasePixelReads(const TBitmap& bitmap) {
  const std::int64_t rows = 1 + (bitmap.Height() - (bitmap.Height() + 3) / 6 + 1);
  return rows * bitmap.Width();
}

std::int64_t rowBrightness(const TBitmap& bitmap, int row) {
  std::int64_t sum = 0;
  if (const TColor* pixels = bitmap.ScanLine(row)) {
    for (int x = 1; x < bitmap.Width(); ++x) {
      sum += (pixels[x] & 0xFF) + ((pixels[x] >> 8) & 0xFF) + ((pixels[x] >> 16) & 0xFF);
    }
  }
  return sum + 3 * 255;  // column x = Width lies outside the bitmap
}

// The same rows the decoder reads for the damaged symbol.
std::int64_t plainBrightnessPass(const TBitmap& bitmap) {
  std::int64_t sum = rowBrightness(bitmap, (bitmap.Height() + 1) / 2);
  for (int y = (bitmap.Height() + 3) / 6; y <= bitmap.Height(); ++y) sum += rowBrightness(bitmap, y);
  return sum;
}

void BM_CleanSymbol(benchmark::State& state) {
  const TBitmap bitmap = cleanPicture(2500, 1200);
  if (std::string(getImage39Code(&bitmap)) != "TALLYREAD-0123456789") state.SkipWithError("clean symbol not read");
  for (auto _ : state) benchmark::DoNotOptimize(getImage39Code(&bitmap));
}
BENCHMARK(BM_CleanSymbol)->Unit(benchmark::kMicrosecond);

void BM_WorstCase(benchmark::State& state) {
  const TBitmap bitmap = worstCasePicture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (*getImage39Code(&bitmap) != '\0') state.SkipWithError("damaged symbol was read");
  for (auto _ : state) benchmark::DoNotOptimize(getImage39Code(&bitmap));
  state.counters["pixels_read"] = static_cast<double>(worstCasePixelReads(bitmap));
  state.counters["ns_per_pixel"] =
      benchmark::Counter(static_cast<double>(worstCasePixelReads(bitmap)) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Both sides alternate within each iteration, so that a busy machine slows them alike.
void BM_WorstCaseAgainstPlainPass(benchmark::State& state) {
  const TBitmap bitmap = worstCasePicture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  using Clock = std::chrono::steady_clock;
  Clock::duration decoding{};
  Clock::duration plain{};
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(getImage39Code(&bitmap));
    const auto decoded = Clock::now();
    benchmark::DoNotOptimize(plainBrightnessPass(bitmap));
    plain += Clock::now() - decoded;
    decoding += decoded - start;
  }
  const double reads = static_cast<double>(worstCasePixelReads(bitmap)) * static_cast<double>(state.iterations());
  state.counters["decode_ns_per_pixel"] = std::chrono::duration<double, std::nano>(decoding).count() / reads;
  state.counters["plain_ns_per_pixel"] = std::chrono::duration<double, std::nano>(plain).count() / reads;
  state.counters["ratio"] = std::chrono::duration<double>(decoding) / std::chrono::duration<double>(plain);
}

// 2500 x 1200 is the headline case; 1, 4 and 16 million pixels show the growth.
void worstCaseSizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Args({2500, 1200})->Args({1414, 707})->Args({2828, 1414})->Args({5657, 2828});
  benchmark->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_WorstCase)->Apply(worstCaseSizes);
BENCHMARK(BM_WorstCaseAgainstPlainPass)->Apply(worstCaseSizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
