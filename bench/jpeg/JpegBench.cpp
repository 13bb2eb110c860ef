// Loading a 12-megapixel JPEG through TJPEGImage against a bare libjpeg decode of the same file,
// with the same settings, into a plain RGB buffer. The ratio comes from one benchmark that runs
// both alternately, so that a busy machine slows both alike.
//
// Peak memory: the growth of the process's resident set during one decode, read as VmHWM from
// /proc/self/status after resetting it through /proc/self/clear_refs (0 where that is refused).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "JpegEncoder.h"
#include "JpegImage.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr double kPixels = double{kWidth} * double{kHeight};

// Smooth shading, fine texture, sensor-like noise and hard edges: roughly what a photo of a
// label gives a JPEG encoder to work on.
std::vector<std::uint8_t> photoLikeSamples() {
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(kWidth) * kHeight * 3);
  std::uint32_t noise = 12345;
  std::size_t at = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const double shade = 110.0 + 60.0 * std::sin(x / 310.0) * std::cos(y / 270.0);
      const double texture = 18.0 * std::sin(x / 3.7 + y / 5.3);
      const bool bar = (x / 23) % 3 == 0 && y > kHeight / 3 && y < 2 * kHeight / 3;
      const double grain = static_cast<double>(noise >> 28) - 7.5;
      const double base = bar ? 25.0 + grain : shade + texture + grain;
      const double tints[3] = {base + 20.0 * std::sin(y / 500.0), base, base - 15.0 * std::cos(x / 700.0)};
      for (const double tint : tints) samples[at++] = static_cast<std::uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, tint))));
    }
  }
  return samples;
}

const std::vector<std::uint8_t>& testFile() {
  static const std::vector<std::uint8_t> file = tallyglass::testing::encodeJpeg(
      kWidth, kHeight, tallyglass::testing::JpegLayout::rgb, photoLikeSamples(), {90, false, false});
  return file;
}

// One decode as TJPEGImage's users do it.
void loadThroughTJPEGImage(const std::vector<std::uint8_t>& file) {
  tallyglass::TJPEGImage jpeg;
  jpeg.LoadFromMemory(file);
  TBitmap bitmap;
  jpeg.AssignTo(bitmap);
  benchmark::DoNotOptimize(bitmap.ScanLine(kHeight - 1));
}

// The baseline: libjpeg alone, same settings, RGB into a fresh buffer; errors end the program.
void decodeBare(const std::vector<std::uint8_t>& file) {
  jpeg_error_mgr errors{};
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  info.scale_num = 1;
  info.scale_denom = 1;
  info.dct_method = JDCT_FLOAT;
  info.do_block_smoothing = TRUE;
  info.buffered_image = FALSE;
  info.quantize_colors = FALSE;
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const std::size_t rowBytes = static_cast<std::size_t>(info.output_width) * 3;
  std::vector<std::uint8_t> pixels(rowBytes * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[16];
    const JDIMENSION count = std::min<JDIMENSION>(16, info.output_height - info.output_scanline);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels.data() + rowBytes * (info.output_scanline + i);
    jpeg_read_scanlines(&info, rows, count);
  }
  jpeg_destroy_decompress(&info);
  benchmark::DoNotOptimize(pixels.data());
}

long statusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

// Resident-set growth over one call of decode, in MiB.
template <typename Decode>
double peakMebibytes(Decode decode) {
  std::ofstream resetPeak("/proc/self/clear_refs");
  if (!(resetPeak << "5" << std::flush)) return 0.0;
  const long before = statusKilobytes("VmRSS:");
  decode(testFile());
  return static_cast<double>(statusKilobytes("VmHWM:") - before) / 1024.0;
}

template <typename Decode>
void runDecodes(benchmark::State& state, Decode decode) {
  const auto& file = testFile();
  state.counters["peak_MiB"] = peakMebibytes(decode);
  for (auto _ : state) decode(file);
  // Seconds per pixel, shown with an SI prefix (n).
  state.counters["s_per_pixel"] =
      benchmark::Counter(kPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["file_KiB"] = static_cast<double>(file.size()) / 1024.0;
}

void BM_TJPEGImageLoadAndAssign(benchmark::State& state) { runDecodes(state, loadThroughTJPEGImage); }
void BM_BareLibjpegDecode(benchmark::State& state) { runDecodes(state, decodeBare); }

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

void BM_RatioOursOverBare(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto& file = testFile();
  std::vector<double> ours;
  std::vector<double> bare;
  bool oursFirst = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool runOurs = (turn == 0) == oursFirst;
      const auto started = Clock::now();
      if (runOurs) loadThroughTJPEGImage(file); else decodeBare(file);
      (runOurs ? ours : bare).push_back(std::chrono::duration<double, std::nano>(Clock::now() - started).count());
    }
    oursFirst = !oursFirst;
  }
  // Medians: another process waking up spoils one pair, not the figure.
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / bare[i]);
  state.counters["ours_ns_per_pixel"] = median(ours) / kPixels;
  state.counters["bare_ns_per_pixel"] = median(bare) / kPixels;
  state.counters["ratio"] = median(ratios);
}

BENCHMARK(BM_TJPEGImageLoadAndAssign)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareLibjpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RatioOursOverBare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);

}  // namespace

BENCHMARK_MAIN();
