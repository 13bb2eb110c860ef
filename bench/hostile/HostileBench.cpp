// SPDX-License-Identifier: Apache-2.0
// What each hostile file costs a load from a file, through the window's loading (Load) and the
// finding path's (LoadForFinding), against the bounds its size sets: at most 1 s and 256 MiB of
// peak memory growth for files of 64 KiB or less, and 1 s + 1 s per MiB and 256 MiB + 4 KiB per
// byte for any file; then the same for hostile files megabytes large. Then for heavy honest files, which must load: progressive and
// arithmetic files up to 8000 x 6000 in RGB, grey and CMYK, at 4:2:0 and 4:4:4, and a 12000 x 9000
// baseline photo. Pin it to one core.
//
// Each row gives the outcome as its label, the median time of a load (load_ms), the peak growth of the resident set
// during one load (peak_MiB), the bounds (bound_ms, bound_MiB), and for JPEG files the decoding
// work the loader weighs before it decodes against what the file's size allows (work_M and
// allowed_M, in millions of units).
//
// bench_hostile --write-files DIR writes the hostile files into DIR, to try them elsewhere.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "GraphicsErrors.h"
#include "HostileFiles.h"
#include "ImageLoading.h"
#include "InputFile.h"
#include "InputLimits.h"
#include "JpegDecompressor.h"
#include "JpegEncoder.h"
#include "PeakMemory.h"
#include "Rounds.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using tallytest::HostileType;

constexpr double kMiB = 1024.0 * 1024.0;

// A file of the run, written when a benchmark first needs it: the honest ones take seconds to
// encode.
struct BenchFile {
  std::string name;
  HostileType type;
  std::function<Bytes()> make;
  std::string path = {};
  std::uint64_t bytes = 0;
};

std::string extensionOf(HostileType type) { return type == HostileType::Bmp ? ".bmp" : ".jpg"; }
int filterOf(HostileType type) { return type == HostileType::Bmp ? tallyimaging::kFilterBmp : tallyimaging::kFilterJpeg; }

// ---- Heavy honest files ------------------------------------------------------------------------

// Smooth shading, fine texture, sensor-like noise and hard-edged bars: roughly what a photo of a
// label gives a JPEG encoder, in as many channels as asked.
Bytes photoLikeSamples(int width, int height, int channels) {
  Bytes samples(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(channels));
  std::vector<double> across(static_cast<std::size_t>(width));
  std::vector<double> down(static_cast<std::size_t>(height));
  for (int x = 0; x < width; ++x) across[static_cast<std::size_t>(x)] = std::sin(x / 310.0);
  for (int y = 0; y < height; ++y) down[static_cast<std::size_t>(y)] = std::cos(y / 270.0);
  std::uint32_t noise = 12345;
  std::size_t at = 0;
  for (int y = 0; y < height; ++y) {
    const bool barRows = y > height / 3 && y < 2 * height / 3;
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int grain = static_cast<int>(noise >> 28) - 8;
      const bool bar = barRows && (x / 23) % 3 == 0;
      const int base = bar ? 25 + grain
                           : 110 + static_cast<int>(60 * across[static_cast<std::size_t>(x)] * down[static_cast<std::size_t>(y)]) +
                                 ((3 * x + 2 * y) % 23) - 11 + grain;
      for (int c = 0; c < channels; ++c) samples[at++] = static_cast<std::uint8_t>(std::clamp(base + 20 * c - 15, 0, 255));
    }
  }
  return samples;
}

struct HonestKind {
  const char* name;
  int width;
  int height;
  tallytest::JpegLayout layout;
  tallytest::JpegOptions options;
};

Bytes encodeHonest(const HonestKind& kind) {
  return tallytest::encodeJpeg(kind.width, kind.height, kind.layout,
                               photoLikeSamples(kind.width, kind.height, tallytest::samplesPerPixel(kind.layout)), kind.options);
}

std::vector<HonestKind> honestKinds() {
  using tallytest::JpegLayout;
  constexpr int kW = 8000;
  constexpr int kH = 6000;
  return {
      {"HonestRgbProgressiveArithmetic420", kW, kH, JpegLayout::Rgb, {90, true, true, false}},
      {"HonestRgbProgressiveArithmetic444", kW, kH, JpegLayout::Rgb, {90, true, true, true}},
      {"HonestRgbProgressive420", kW, kH, JpegLayout::Rgb, {90, true, false, false}},
      {"HonestGreyProgressiveArithmetic", kW, kH, JpegLayout::Greyscale, {90, true, true, false}},
      {"HonestCmykProgressiveArithmetic420", kW, kH, JpegLayout::AdobeCmyk, {90, true, true, false}},
      {"HonestCmykProgressiveArithmetic444", kW, kH, JpegLayout::AdobeCmyk, {90, true, true, true}},
      {"HonestRgbBaseline12000x9000", 12000, 9000, JpegLayout::Rgb, {90, false, false, false}},
  };
}

// ---- Large hostile files ---------------------------------------------------------------------------

// Hostile files of any size: megabytes of skipped metadata buy memory and work for a picture far
// larger than a small file may have, and as many of the costliest scans as the work allowance lets
// through are put in.
struct PaddedKind {
  const char* name;
  tallytest::HostileLayout layout;
  int size;
  std::vector<int> firstScans;
  int repeatedScan;
  std::size_t paddingBytes;
};

Bytes paddedFile(const PaddedKind& kind, int repeats) {
  std::vector<int> scans = kind.firstScans;
  scans.insert(scans.end(), static_cast<std::size_t>(repeats), kind.repeatedScan);
  return tallytest::hostileJpeg(kind.layout, true, true, kind.size, kind.size, scans, 0, kind.paddingBytes);
}

bool isAccepted(const Bytes& bytes) {
  try {
    tallyimaging::jpeg::Decompressor decoder(bytes, tallyimaging::LoadLimits{});
    decoder.ReadHeader();
    decoder.Plan(tallyimaging::jpeg::Output::Color);
  } catch (const tallyimaging::Exception&) {
    return false;
  }
  return true;
}

// The file with the most repeats the loader accepts (bisected; the plan alone decides).
Bytes paddedAtTheLimit(const PaddedKind& kind) {
  int accepted = 0;
  int refused = 1;
  while (refused < 4096 && isAccepted(paddedFile(kind, refused))) accepted = refused, refused *= 2;
  while (refused - accepted > 1) {
    const int middle = (accepted + refused) / 2;
    (isAccepted(paddedFile(kind, middle)) ? accepted : refused) = middle;
  }
  return paddedFile(kind, accepted);
}

std::vector<PaddedKind> paddedKinds() {
  using tallytest::HostileLayout;
  constexpr std::size_t kPadding = std::size_t{8} << 20;
  return {
      {"PaddedGreyArithmeticRefinements16384", HostileLayout::Grey, 16384, {0, 1}, 5, kPadding},
      {"PaddedInk444ArithmeticDcRefinements8192", HostileLayout::Ink444, 8192, {0}, 13, kPadding},
  };
}

// ---- The files ---------------------------------------------------------------------------------

class BenchFiles {
 public:
  BenchFiles() {
    for (const tallytest::HostileFile& file : tallytest::hostileFiles()) {
      files_.push_back({file.name, file.type, [bytes = file.bytes] { return bytes; }});
    }
    for (const PaddedKind& kind : paddedKinds()) files_.push_back({kind.name, HostileType::Jpeg, [kind] { return paddedAtTheLimit(kind); }});
    for (const HonestKind& kind : honestKinds()) files_.push_back({kind.name, HostileType::Jpeg, [kind] { return encodeHonest(kind); }});
  }
  std::vector<BenchFile>& files() { return files_; }

  // The file written, once.
  const BenchFile& written(BenchFile& file) const {
    if (file.path.empty()) {
      const Bytes bytes = file.make();
      file.path = folder_.write(file.name + extensionOf(file.type), bytes);
      file.bytes = bytes.size();
    }
    return file;
  }

 private:
  tallytest::ScratchFolder folder_;
  std::vector<BenchFile> files_;
};

BenchFiles& benchFiles() {
  static BenchFiles files;
  return files;
}

// ---- Measuring -----------------------------------------------------------------------------------

enum class Path { Window, Finding };

// Loads the file along path; the outcome as a short text.
std::string loadOnce(const BenchFile& file, Path path) {
  tallyimaging::LoadEvents events;
  try {
    int width = 0;
    if (path == Path::Window) {
      width = tallyimaging::Load(file.path, filterOf(file.type), &events).Width();
    } else {
      width = tallyimaging::LoadForFinding(file.path, filterOf(file.type), &events).Width();
    }
    benchmark::DoNotOptimize(width);
  } catch (const tallyimaging::Exception& error) {
    return error.what();
  }
  return events.endedEarly ? "loads, ends early" : "loads";
}

// The work the loader weighs before decoding a JPEG file, and what the file's size allows.
struct Weighed {
  double workMillions = 0;
  double allowedMillions = 0;
};

Weighed weigh(const BenchFile& file, Path path) {
  Weighed weighed;
  if (file.type != HostileType::Jpeg) return weighed;
  const tallyimaging::LoadLimits limits;
  weighed.allowedMillions = static_cast<double>(limits.workAllowance(file.bytes)) / 1e6;
  try {
    const tallyimaging::InputFile input(file.path);
    tallyimaging::jpeg::Decompressor decoder(input, limits);
    decoder.ReadHeader();
    const bool grey = path == Path::Finding && decoder.CanDecodeGrey();
    try {
      decoder.Plan(grey ? tallyimaging::jpeg::Output::Grey : tallyimaging::jpeg::Output::Color);
    } catch (const tallyimaging::EJPEGTooMuchWork&) {
      // planned, and found too much: the figure stands
    }
    weighed.workMillions = static_cast<double>(decoder.Cost().plannedWork) / 1e6;
  } catch (const tallyimaging::Exception&) {
    // refused before the work is weighed
  }
  return weighed;
}

// The median of the rounds is the figure: on a virtual machine, first touching fresh memory now
// and then takes far longer than the load.
void BM_Load(benchmark::State& state, BenchFile* entry, Path path) {
  const BenchFile& file = benchFiles().written(*entry);
  std::string outcome = loadOnce(file, path);  // warms the file cache
  state.counters["peak_MiB"] = tallybench::peakMebibytes([&] { outcome = loadOnce(file, path); });
  std::vector<double> rounds;
  for (auto _ : state) rounds.push_back(tallybench::millisecondsOf([&] { loadOnce(file, path); }));
  state.counters["load_ms"] = tallybench::median(rounds);
  state.SetLabel(outcome.substr(0, 120));
  const double mebibytes = static_cast<double>(file.bytes) / kMiB;
  state.counters["file_KiB"] = static_cast<double>(file.bytes) / 1024.0;
  state.counters["bound_ms"] = 1000.0 + 1000.0 * mebibytes;
  state.counters["bound_MiB"] = file.bytes <= (std::uint64_t{64} << 10) ? 256.0 : 256.0 + 4096.0 * mebibytes;
  const Weighed weighed = weigh(file, path);
  if (weighed.allowedMillions > 0) {
    state.counters["work_M"] = weighed.workMillions;
    state.counters["allowed_M"] = weighed.allowedMillions;
  }
}

int writeFiles(const char* folder) {
  fs::create_directories(folder);
  for (const tallytest::HostileFile& file : tallytest::hostileFiles()) {
    tallytest::writeBytes(fs::path(folder) / (file.name + extensionOf(file.type)), file.bytes);
  }
  std::printf("%zu files written into %s\n", tallytest::hostileFiles().size(), folder);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-files") == 0) return writeFiles(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (BenchFile& file : benchFiles().files()) {
    for (const Path path : {Path::Window, Path::Finding}) {
      const std::string name = file.name + (path == Path::Window ? "/window" : "/finding");
      benchmark::RegisterBenchmark(name.c_str(), BM_Load, &file, path)
          ->Iterations(5)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
