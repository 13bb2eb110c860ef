// SPDX-License-Identifier: Apache-2.0
// Loading a 12-megapixel JPEG through the program's entry point, from a file with a warm cache,
// against a bare libjpeg decode of the same file with the same settings into a plain RGB buffer.
// The ratio comes from one benchmark that runs both alternately, so that a busy machine slows
// both alike. Then the cost of refusing scan bombs: files that ask for a thousand passes over a
// picture of 2^28 pixels (bench_hostile measures the whole hostile table).
//
// Peak memory: the growth of the process's resident set during one load, read as VmHWM from
// /proc/self/status after resetting it through /proc/self/clear_refs (0 where that is refused).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "GraphicsErrors.h"
#include "HandMadeJpeg.h"
#include "ImageLoading.h"
#include "JpegEncoder.h"
#include "PeakMemory.h"
#include "Rounds.h"
#include "ScratchFolder.h"
#include "Tallyread.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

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

// The 15 KB bomb: a progressive greyscale frame of 16384 x 16384 pixels, a DC scan and 999 AC
// scans over all of it, five bytes of data each.
Bytes fifteenKilobyteBomb() {
  using namespace tallytest;
  return handMadeJpeg({16384, 16384, true, {{}}}, dcThenAcScans({0}, std::vector<int>(999, 0), 5));
}

// The same with a first scan long enough to pass the data check (one bit for each block), so
// that the memory its size allows has to stop it.
Bytes bombWithData() {
  using namespace tallytest;
  auto scans = dcThenAcScans({0}, std::vector<int>(999, 0), 5);
  scans.front().dataBytes = std::size_t{2048} * 2048 / 8;
  return handMadeJpeg({16384, 16384, true, {{}}}, scans);
}

// The files, written once to the temporary folder and removed at the end.
class BenchFiles {
 public:
  BenchFiles() {
    const auto samples = photoLikeSamples();
    using tallytest::JpegLayout;
    write("baseline", tallytest::encodeJpeg(kWidth, kHeight, JpegLayout::Rgb, samples, {90, false, false}));
    write("progressive", tallytest::encodeJpeg(kWidth, kHeight, JpegLayout::Rgb, samples, {90, true, false}));
    write("bomb15k", fifteenKilobyteBomb());
    write("bomb_with_data", bombWithData());
  }
  std::string path(const std::string& name) const { return folder_.file(name + ".jpg"); }

 private:
  void write(const std::string& name, const Bytes& bytes) { folder_.write(name + ".jpg", bytes); }

  tallytest::ScratchFolder folder_;
};

const BenchFiles& benchFiles() {
  static const BenchFiles files;
  return files;
}

void loadThroughProgram(const std::string& file) {
  const TBitmap bitmap = tallyimaging::Load(file, tallyimaging::kFilterJpeg);
  benchmark::DoNotOptimize(bitmap.ScanLine(bitmap.Height() - 1));
}

// Pixel memory as a TBitmap gets it (2 MiB aligned, huge pages asked for), so that the comparison
// does not hinge on which of the two gets fresh pages from malloc and which recycled ones.
struct PixelRelease {
  void operator()(std::uint8_t* pixels) const noexcept { tallyread_detail::releasePixels(pixels); }
};
using PixelMemory = std::unique_ptr<std::uint8_t, PixelRelease>;

// The yardstick: libjpeg alone reading the file through its own stdio source, same settings, RGB
// into memory allocated like a bitmap's and not cleared first; errors end the program.
void decodeBare(const std::string& file) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) throw std::runtime_error("cannot open " + file);
  jpeg_error_mgr errors{};
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, in);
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
  const PixelMemory pixels(static_cast<std::uint8_t*>(tallyread_detail::allocatePixels(rowBytes * info.output_height)));
  if (!pixels) throw std::bad_alloc();
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[16];
    const JDIMENSION count = std::min<JDIMENSION>(16, info.output_height - info.output_scanline);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels.get() + rowBytes * (info.output_scanline + i);
    jpeg_read_scanlines(&info, rows, count);
  }
  jpeg_destroy_decompress(&info);
  std::fclose(in);
  benchmark::DoNotOptimize(pixels.get());
}

using tallybench::peakMebibytes;

void addPerPixelCounter(benchmark::State& state) {
  // Seconds per pixel, shown with an SI prefix (n).
  state.counters["time_per_pixel"] =
      benchmark::Counter(kPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LoadJpeg(benchmark::State& state, const char* name) {
  const std::string file = benchFiles().path(name);
  loadThroughProgram(file);  // warm the file cache
  state.counters["peak_MiB"] = peakMebibytes([&file] { loadThroughProgram(file); });
  state.counters["bound_MiB"] = 1.05 * kPixels * sizeof(TColor) / (1024.0 * 1024.0) + 8.0;
  state.counters["file_KiB"] = static_cast<double>(fs::file_size(file)) / 1024.0;
  for (auto _ : state) loadThroughProgram(file);
  addPerPixelCounter(state);
}

void BM_BareLibjpegDecode(benchmark::State& state) {
  const std::string file = benchFiles().path("baseline");
  decodeBare(file);
  state.counters["peak_MiB"] = peakMebibytes([&file] { decodeBare(file); });
  for (auto _ : state) decodeBare(file);
  addPerPixelCounter(state);
}

void BM_RatioOursOverBare(benchmark::State& state) {
  const std::string file = benchFiles().path("baseline");
  loadThroughProgram(file);
  const tallybench::RoundTimes times =
      tallybench::timeInTurns(state, [&file] { loadThroughProgram(file); }, [&file] { decodeBare(file); });
  state.counters["ours_ns_per_pixel"] = tallybench::median(times.measured) * 1e6 / kPixels;
  state.counters["bare_ns_per_pixel"] = tallybench::median(times.reference) * 1e6 / kPixels;
  state.counters["ratio"] = times.medianRatio();
}

// One refusal of a bomb, with what it costs.
void BM_RefuseBomb(benchmark::State& state, const char* name) {
  const std::string file = benchFiles().path(name);
  const auto refuse = [&file] {
    try {
      tallyimaging::Load(file, tallyimaging::kFilterJpeg);
    } catch (const tallyimaging::Exception&) {
      return;
    }
    throw std::runtime_error("the bomb loaded");
  };
  refuse();
  state.counters["peak_MiB"] = peakMebibytes(refuse);
  state.counters["file_KiB"] = static_cast<double>(fs::file_size(file)) / 1024.0;
  for (auto _ : state) refuse();
}

}  // namespace

BENCHMARK_CAPTURE(BM_LoadJpeg, baseline, "baseline")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareLibjpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RatioOursOverBare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);
BENCHMARK_CAPTURE(BM_LoadJpeg, progressive, "progressive")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RefuseBomb, bomb15k, "bomb15k")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RefuseBomb, bomb_with_data, "bomb_with_data")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
