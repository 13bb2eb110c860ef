// SPDX-License-Identifier: Apache-2.0
// The command-line reader's throughput: files per second through the same readFiles the program
// runs (finding, its default, and --middle-row), on one thread and on N = min(processors this
// process may use, 8) threads, sharing the program's memory budget, interleaved in one run so that
// a busy machine slows both alike. The figures are medians of 5 runs each.
//
//   100 JPEGs of 4000 x 3000 (photo-like, a symbol across the middle): the parallel rate should be
//   at least N/2 times the one-thread rate.
//   1,000 small BMPs (640 x 120): a figure only; opening files and starting threads dominate.
//
// The pictures are written once into a temporary folder, which is removed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "Arguments.h"
#include "BarcodePainter.h"
#include "JpegEncoder.h"
#include "PictureFiles.h"
#include "ReadFiles.h"
#include "Rounds.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 5;
constexpr unsigned kMostThreads = 8;

tallytest::ScratchFolder& scratch() {
  static tallytest::ScratchFolder folder;
  return folder;
}

// A 4000 x 3000 photo of a label: shading, texture and sensor noise around dark bars, as RGB samples.
std::vector<std::uint8_t> photoOfLabel(const std::string& text, std::uint32_t seed) {
  constexpr int kWidth = 4000;
  constexpr int kHeight = 3000;
  TBitmap label;
  label.SetSize(kWidth, kHeight);
  const tallytest::BarcodeStyle style{8, 20, 8, 400};
  tallytest::paintSymbol(label, text, style, kHeight / 3, 2 * kHeight / 3);
  std::vector<std::uint8_t> samples;
  samples.reserve(static_cast<std::size_t>(kWidth) * kHeight * 3);
  std::uint32_t noise = seed;
  for (int y = 0; y < kHeight; ++y) {
    const TColor* row = label.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const double grain = static_cast<double>(noise >> 28) - 7.5;
      const double shade = 215.0 + 25.0 * std::sin(x / 410.0) * std::cos(y / 330.0) + 6.0 * std::sin(x / 3.1 + y / 4.7);
      const double value = (row[x] == clBlack ? 30.0 : shade) + grain;
      for (const double tint : {value + 8.0, value, value - 8.0}) {
        samples.push_back(static_cast<std::uint8_t>(std::lround(std::clamp(tint, 0.0, 255.0))));
      }
    }
  }
  return samples;
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

// 100 files from four different photos: the decoder's work is the same for each, and encoding
// twelve-megapixel pictures a hundred times would take longer than reading them.
const std::vector<std::string>& jpegFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::vector<std::uint8_t>> photos;
    for (std::uint32_t i = 0; i < 4; ++i) {
      photos.push_back(tallytest::encodeJpeg(4000, 3000, tallytest::JpegLayout::Rgb,
                                                        photoOfLabel("*PHOTO-" + std::to_string(i) + "*", 12345 + i),
                                                        {90, false, false}));
    }
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) {
      const fs::path path = scratch().path() / ("photo-" + std::to_string(i) + ".jpg");
      writeBytes(path, photos[static_cast<std::size_t>(i) % photos.size()]);
      names.push_back(path.string());
    }
    return names;
  }();
  return files;
}

const std::vector<std::string>& smallBmpFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
      TBitmap label;
      label.SetSize(640, 120);
      tallytest::paintSymbol(label, "*" + std::to_string(i) + "*", {3, 8, 3, 40}, 0, 120);
      const fs::path path = scratch().path() / ("small-" + std::to_string(i) + ".bmp");
      tallytest::writeBmp(label, path.string());
      names.push_back(path.string());
    }
    return names;
  }();
  return files;
}

using tallybench::median;

// Seconds to read every file on the given number of threads; counts files that gave no text.
double timeReading(const std::vector<std::string>& files, tallyreader::Reading reading, unsigned threads, int& withoutText) {
  const auto started = std::chrono::steady_clock::now();
  tallyreader::ReadSettings settings;
  settings.reading = reading;
  tallyreader::readFiles(files, settings, threads, [&](const tallyreader::FileResult& result) {
    const tallyreader::PageResult& page = result.pages.front();
    if (page.error || (reading == tallyreader::Reading::MiddleRow ? page.text.empty() : page.symbols.empty())) ++withoutText;
  });
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void compareThreads(benchmark::State& state, const std::vector<std::string>& files, tallyreader::Reading reading,
                    bool withTarget) {
  const unsigned threads = std::min(tallyreader::availableProcessors(), kMostThreads);
  std::vector<double> oneThread;
  std::vector<double> parallel;
  int withoutText = 0;
  bool oneFirst = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool one = (turn == 0) == oneFirst;
      (one ? oneThread : parallel).push_back(timeReading(files, reading, one ? 1 : threads, withoutText));
    }
    oneFirst = !oneFirst;
  }
  if (withoutText > 0) state.SkipWithError("some file gave no text");
  const double count = static_cast<double>(files.size());
  const double oneRate = count / median(oneThread);
  const double parallelRate = count / median(parallel);
  state.counters["threads"] = threads;
  state.counters["files_per_s_1"] = oneRate;
  state.counters["files_per_s_N"] = parallelRate;
  state.counters["speedup"] = parallelRate / oneRate;
  if (withTarget) {
    state.counters["target_speedup"] = threads / 2.0;
    state.counters["meets_target"] = parallelRate >= threads / 2.0 * oneRate ? 1 : 0;
  }
}

using tallyreader::Reading;

// The program's default, finding, and the window's reading (--middle-row), whose JPEG loads differ.
void BM_Jpeg4000x3000Files(benchmark::State& state) { compareThreads(state, jpegFiles(), Reading::Finding, true); }
void BM_Jpeg4000x3000FilesMiddleRow(benchmark::State& state) { compareThreads(state, jpegFiles(), Reading::MiddleRow, true); }
void BM_SmallBmpFiles(benchmark::State& state) { compareThreads(state, smallBmpFiles(), Reading::Finding, false); }

BENCHMARK(BM_Jpeg4000x3000Files)->Iterations(kRuns)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Jpeg4000x3000FilesMiddleRow)->Iterations(kRuns)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SmallBmpFiles)->Iterations(kRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
