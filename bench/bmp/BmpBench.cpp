// Loading a 12-megapixel 24-bit BMP: time per pixel and peak memory.
//
// Peak memory: the process's resident high-water mark after the loads (getrusage ru_maxrss) less
// the resident size just before them (/proc/self/statm), so it counts what one load holds at once:
// the file's bytes and the pixel storage. The test file is written row by row, so writing it holds
// one row.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "BmpReader.h"
#include "BmpWriter.h"
#include "FileBytes.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

double residentMegabytesNow() {
  std::ifstream statm("/proc/self/statm");
  double totalPages = 0;
  double residentPages = 0;
  statm >> totalPages >> residentPages;
  return residentPages * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double maxResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// A 24-bit BMP of kWidth x kHeight with a colour gradient, written row by row, removed at the end.
class GradientBmpFile {
 public:
  GradientBmpFile() : path_(fs::temp_directory_path() / ("tally-bmp-bench-" + std::to_string(::getpid()) + ".bmp")) {
    bmptest::BmpFields fields;
    fields.width = kWidth;
    fields.height = kHeight;
    const bmptest::Bytes header = bmptest::encodeBmp(fields);  // no pixels: just the headers
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    const std::size_t stride = (static_cast<std::size_t>(kWidth) * 3 + 3) / 4 * 4;
    bmptest::Bytes row(stride, 0);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        row[3 * x] = static_cast<std::uint8_t>(x);
        row[3 * x + 1] = static_cast<std::uint8_t>(y);
        row[3 * x + 2] = static_cast<std::uint8_t>(x ^ y);
      }
      out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
  }
  ~GradientBmpFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  GradientBmpFile(const GradientBmpFile&) = delete;
  GradientBmpFile& operator=(const GradientBmpFile&) = delete;

  std::string name() const { return path_.string(); }

 private:
  fs::path path_;
};

void addPerPixelCounters(benchmark::State& state) {
  constexpr double kPixels = static_cast<double>(kWidth) * kHeight;
  // An inverted rate: seconds per pixel, printed with an SI prefix ("5.3ns").
  state.counters["time_per_pixel"] =
      benchmark::Counter(kPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["pixels"] = kPixels;
}

void BM_LoadBitmapFromFile24(benchmark::State& state) {
  const GradientBmpFile file;
  const double residentBefore = residentMegabytesNow();
  for (auto _ : state) {
    TBitmap bitmap;
    tallyglass::LoadBitmapFromFile(bitmap, file.name());
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
  }
  addPerPixelCounters(state);
  state.counters["peak_load_MB"] = maxResidentMegabytes() - residentBefore;
}
BENCHMARK(BM_LoadBitmapFromFile24)->Unit(benchmark::kMillisecond);

// The same picture decoded from memory: the reader's share without the file read.
void BM_ReadBmp24FromMemory(benchmark::State& state) {
  const GradientBmpFile file;
  const auto bytes = tallyglass::readFileBytes(file.name());
  const double residentBefore = residentMegabytesNow();
  for (auto _ : state) {
    const TBitmap bitmap = tallyglass::readBmp(bytes);
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
  }
  addPerPixelCounters(state);
  state.counters["peak_load_MB"] = maxResidentMegabytes() - residentBefore;
}
BENCHMARK(BM_ReadBmp24FromMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
