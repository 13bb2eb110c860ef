// Decoder speed: a clean symbol, the worst case (every repair row read), and how it grows.
// The worst case is also measured against a plain pass that sums the brightness of the same
// pixels through the same bitmap type, in the same run; main prints the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <string>

#include "BarcodePainter.h"
#include "Tallyread.h"

namespace {

constexpr const char* kCleanText = "*TALLYREAD-0123456789*";
// '?' paints a pattern that is no character: it is never repaired, so every repair row is read.
constexpr const char* kDamagedText = "*TALLY?READ-0123456789*";

// A white picture of the given size with the text centred across it on every row.
TBitmap picture(const char* text, int width, int height) {
  tallytest::BarcodeStyle style{1, 1, 1, 0};
  const int characters = static_cast<int>(std::char_traits<char>::length(text));
  style.narrow = std::max(1, width * 8 / 10 / (characters * 15));
  style.wide = style.narrow * 5 / 2;
  style.gap = style.narrow;
  style.quietZone = (width - tallytest::symbolWidth(text, style)) / 2;
  TBitmap bitmap;
  bitmap.SetSize(width, height);
  tallytest::paintSymbol(bitmap, text, style, 0, height);
  return bitmap;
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
  const TBitmap bitmap = picture(kCleanText, 2500, 1200);
  if (std::string(getImage39Code(&bitmap)) != "TALLYREAD-0123456789") state.SkipWithError("clean symbol not read");
  for (auto _ : state) benchmark::DoNotOptimize(getImage39Code(&bitmap));
}
BENCHMARK(BM_CleanSymbol)->Unit(benchmark::kMicrosecond);

void BM_WorstCase(benchmark::State& state) {
  const TBitmap bitmap = picture(kDamagedText, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (*getImage39Code(&bitmap) != '\0') state.SkipWithError("damaged symbol was read");
  for (auto _ : state) benchmark::DoNotOptimize(getImage39Code(&bitmap));
  state.counters["pixels_read"] = static_cast<double>(worstCasePixelReads(bitmap));
  state.counters["ns_per_pixel"] =
      benchmark::Counter(static_cast<double>(worstCasePixelReads(bitmap)) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlainBrightnessPass(benchmark::State& state) {
  const TBitmap bitmap = picture(kDamagedText, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(plainBrightnessPass(bitmap));
  state.counters["pixels_read"] = static_cast<double>(worstCasePixelReads(bitmap));
  state.counters["ns_per_pixel"] =
      benchmark::Counter(static_cast<double>(worstCasePixelReads(bitmap)) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 2500 x 1200 is the headline case; 1, 4 and 16 million pixels show the growth.
void worstCaseSizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Args({2500, 1200})->Args({1414, 707})->Args({2828, 1414})->Args({5657, 2828});
  benchmark->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_WorstCase)->Apply(worstCaseSizes);
BENCHMARK(BM_PlainBrightnessPass)->Apply(worstCaseSizes);

// Keeps every run's seconds per pixel so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto counter = run.counters.find("ns_per_pixel");
      if (counter != run.counters.end() && run.run_type == Run::RT_Iteration) {
        secondsPerPixel[run.benchmark_name()] = counter->second.value;
      }
    }
  }
  std::map<std::string, double> secondsPerPixel;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [name, decode] : reporter.secondsPerPixel) {
    const std::string prefix = "BM_WorstCase/";
    if (name.rfind(prefix, 0) != 0) continue;
    const auto plain = reporter.secondsPerPixel.find("BM_PlainBrightnessPass/" + name.substr(prefix.size()));
    if (plain == reporter.secondsPerPixel.end()) continue;
    std::cout << "worst case " << name.substr(prefix.size()) << ": " << decode * 1e9 << " ns per pixel read, plain pass "
              << plain->second * 1e9 << " ns, ratio " << decode / plain->second << " (target <= 1.5)\n";
  }
  benchmark::Shutdown();
  return 0;
}
