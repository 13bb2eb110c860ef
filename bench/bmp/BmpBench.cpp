// SPDX-License-Identifier: Apache-2.0
// Loading 12-megapixel BMP files of each kind through the program's entry point, from a file with
// a warm cache: time per pixel and peak memory, and the time against Qt's QImageReader on the same
// files.
//
// Peak memory: the growth of the process's resident set during one load, read as VmHWM from
// /proc/self/status after resetting it through /proc/self/clear_refs (0 where that is refused),
// beside the bound it must stay within: 1.05 times the bitmap's pixels plus 8 MiB.
//
// Against Qt: each round loads the file with both readers, in alternating order, and the figures
// are medians over the rounds. Qt's reader keeps 8-bit and RLE files as 8-bit indexed pictures,
// a quarter of the pixel bytes a TBitmap holds, so for those the rounds also time Qt's reader
// followed by its conversion to 32-bit pixels: the same result as ours.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QImageReader>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BmpReader.h"
#include "BmpWriter.h"
#include "ImageLoading.h"
#include "PeakMemory.h"
#include "Rounds.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using tallytest::BmpFields;
using tallytest::Bytes;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr double kPixels = double{kWidth} * kHeight;
constexpr double kMiB = 1024.0 * 1024.0;

// ---- The files ---------------------------------------------------------------------------------

std::vector<TColor> greyRamp(int entries) {
  std::vector<TColor> palette;
  for (int i = 0; i < entries; ++i) {
    const auto level = static_cast<std::uint8_t>(i * 255 / (entries - 1));
    palette.push_back(rgbColor(level, static_cast<std::uint8_t>(255 - level), static_cast<std::uint8_t>(level / 2)));
  }
  return palette;
}

// Stored rows of a direct-colour picture: a gradient with a little texture.
Bytes directRows(int bytesPerPixel) {
  const std::size_t stride = (static_cast<std::size_t>(kWidth) * bytesPerPixel + 3) / 4 * 4;
  Bytes rows(stride * kHeight, 0);
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = rows.data() + stride * static_cast<std::size_t>(y);
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t channels[4] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                        static_cast<std::uint8_t>(x ^ y), 0};
      std::copy_n(channels, bytesPerPixel, row + static_cast<std::size_t>(x) * bytesPerPixel);
    }
  }
  return rows;
}

// Stored rows of palette indices, bits wide each.
Bytes indexedRows(int bits) {
  const std::size_t stride = (static_cast<std::size_t>(kWidth) * bits + 31) / 32 * 4;
  Bytes rows(stride * kHeight, 0);
  const int perByte = 8 / bits;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const unsigned index = static_cast<unsigned>(x / 3 + y) & ((1u << bits) - 1);
      rows[stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x / perByte)] |=
          static_cast<std::uint8_t>(index << (8 - bits * (x % perByte + 1)));
    }
  }
  return rows;
}

// Runs of 1 to 40 pixels, as a scan of a label might give, each row closed by an end of line.
Bytes rleStream(bool nibbles) {
  Bytes stream;
  std::uint32_t random = 12345;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth;) {
      random = random * 1664525u + 1013904223u;
      const int run = std::min(kWidth - x, 1 + static_cast<int>((random >> 16) % 40));
      const auto index = static_cast<std::uint8_t>((x * 3 + y) & (nibbles ? 0x0F : 0xFF));
      stream.push_back(static_cast<std::uint8_t>(run));
      stream.push_back(nibbles ? static_cast<std::uint8_t>(index << 4 | (15 - index)) : index);
      x += run;
    }
    stream.insert(stream.end(), {0, 0});
  }
  stream.insert(stream.end(), {0, 1});
  return stream;
}

BmpFields fields(int bits, std::uint32_t compression, Bytes pixels) {
  BmpFields f;
  f.width = kWidth;
  f.height = kHeight;
  f.bitsPerPixel = static_cast<std::uint16_t>(bits);
  f.compression = compression;
  if (bits <= 8) {
    f.palette = greyRamp(1 << bits);
    f.colorsUsed = static_cast<std::uint32_t>(f.palette.size());
  }
  f.pixels = std::move(pixels);
  return f;
}

struct Kind {
  const char* name;
  std::function<BmpFields()> make;
};

const Kind kKinds[] = {
    {"rgb24", [] { return fields(24, 0, directRows(3)); }},
    {"rgb24_top_down",
     [] {
       BmpFields f = fields(24, 0, directRows(3));
       f.height = -kHeight;
       return f;
     }},
    {"bitfields32",
     [] {
       BmpFields f = fields(32, 3, directRows(4));
       f.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
       return f;
     }},
    {"bitfields16_565",
     [] {
       BmpFields f = fields(16, 3, directRows(2));
       f.masks = {0xF800, 0x07E0, 0x001F};
       return f;
     }},
    {"pal8", [] { return fields(8, 0, indexedRows(8)); }},
    {"pal4", [] { return fields(4, 0, indexedRows(4)); }},
    {"pal1", [] { return fields(1, 0, indexedRows(1)); }},
    {"rle8", [] { return fields(8, 1, rleStream(false)); }},
    {"rle4", [] { return fields(4, 2, rleStream(true)); }},
};

// Every kind written once to the temporary folder, and removed at the end.
class BenchFiles {
 public:
  BenchFiles() {
    for (const Kind& kind : kKinds) folder_.write(std::string(kind.name) + ".bmp", tallytest::encodeBmp(kind.make()));
  }

  std::string path(const std::string& kind) const { return folder_.file(kind + ".bmp"); }

 private:
  tallytest::ScratchFolder folder_;
};

const BenchFiles& benchFiles() {
  static const BenchFiles files;
  return files;
}

// ---- Measuring ---------------------------------------------------------------------------------

using tallybench::peakMebibytes;

void loadOurs(const std::string& file) {
  const TBitmap bitmap = tallyimaging::Load(file, tallyimaging::kFilterBmp);
  benchmark::DoNotOptimize(bitmap.ScanLine(kHeight - 1));
}

void loadWithQt(const std::string& file, bool toRgb32) {
  QImageReader reader(QString::fromStdString(file));
  QImage image = reader.read();
  if (image.isNull()) throw std::runtime_error("Qt cannot read " + file);
  if (toRgb32) image = image.convertToFormat(QImage::Format_RGB32);
  benchmark::DoNotOptimize(image.constBits());
}

using tallybench::median;
using tallybench::millisecondsOf;

// ---- Benchmarks --------------------------------------------------------------------------------

void BM_Load(benchmark::State& state, const char* kind) {
  const std::string file = benchFiles().path(kind);
  loadOurs(file);  // warm the file cache
  state.counters["peak_MiB"] = peakMebibytes([&file] { loadOurs(file); });
  state.counters["bound_MiB"] = 1.05 * kPixels * sizeof(TColor) / kMiB + 8.0;
  for (auto _ : state) loadOurs(file);
  state.counters["time_per_pixel"] =
      benchmark::Counter(kPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_AgainstQt(benchmark::State& state, const char* kind, bool qtIndexed) {
  const std::string file = benchFiles().path(kind);
  loadOurs(file);
  loadWithQt(file, false);
  std::vector<double> ours;
  std::vector<double> qt;
  std::vector<double> qtRgb32;
  bool oursFirst = true;
  for (auto _ : state) {
    if (oursFirst) ours.push_back(millisecondsOf([&] { loadOurs(file); }));
    qt.push_back(millisecondsOf([&] { loadWithQt(file, false); }));
    if (qtIndexed) qtRgb32.push_back(millisecondsOf([&] { loadWithQt(file, true); }));
    if (!oursFirst) ours.push_back(millisecondsOf([&] { loadOurs(file); }));
    oursFirst = !oursFirst;
  }
  state.counters["ours_ms"] = median(ours);
  state.counters["qt_ms"] = median(qt);
  state.counters["ratio"] = median(ours) / median(qt);
  if (qtIndexed) {
    state.counters["qt_rgb32_ms"] = median(qtRgb32);
    state.counters["ratio_rgb32"] = median(ours) / median(qtRgb32);
  }
}

// The reader's share alone: the same 24-bit picture decoded from memory.
void BM_ReadBmp24FromMemory(benchmark::State& state) {
  std::ifstream in(benchFiles().path("rgb24"), std::ios::binary);
  const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (auto _ : state) {
    const TBitmap bitmap = tallyimaging::readBmp(bytes);
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
  }
  state.counters["time_per_pixel"] =
      benchmark::Counter(kPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

constexpr int kRounds = 15;

}  // namespace

BENCHMARK_CAPTURE(BM_Load, rgb24, "rgb24")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, rgb24_top_down, "rgb24_top_down")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, bitfields32, "bitfields32")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, bitfields16_565, "bitfields16_565")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, pal8, "pal8")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, pal4, "pal4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, pal1, "pal1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, rle8, "rle8")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, rle4, "rle4")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBmp24FromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AgainstQt, rgb24, "rgb24", false)->Iterations(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AgainstQt, pal8, "pal8", true)->Iterations(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AgainstQt, bitfields32, "bitfields32", false)->Iterations(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AgainstQt, rle8, "rle8", true)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
