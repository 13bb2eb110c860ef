// SPDX-License-Identifier: Apache-2.0
// What PNG and TIFF loads cost against the bound that ties cost to the file: a file of N bytes
// loads, or is refused, within 256 MiB + 4096 x N bytes of peak memory growth and 1 s + 1 s per MiB
// of input. Hostile files (small ones declaring huge pictures that their data can only just
// describe, pages sharing a budget) and honest ones (a photo-sized grey PNG, a 50-page scanned
// document), each loaded from a file and from memory as standard input is. Pin it to one core:
//
//   taskset -c 4 build/default/bench/pages/bench_pages
//
// Counters: file_KiB, load_ms (median of the runs), peak_MiB, the bounds bound_ms and bound_MiB,
// within_bound (1 when both hold), pages (read) and refused (pages refused, with the message as
// the label).
#include <benchmark/benchmark.h>

#include <tiff.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "GraphicsErrors.h"
#include "InputFile.h"
#include "PeakMemory.h"
#include "PngEncoder.h"
#include "ReaderFileTypes.h"
#include "Rounds.h"
#include "ScratchFolder.h"
#include "TiffEncoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr double kMiB = 1024.0 * 1024.0;

tallytest::ScratchFolder& scratch() {
  static tallytest::ScratchFolder folder;
  return folder;
}

Bytes blankPng(int width, int height, tallytest::PngColor color, int bitDepth, bool interlaced = false) {
  tallytest::PngPicture png;
  png.width = width;
  png.height = height;
  png.color = color;
  png.bitDepth = bitDepth;
  png.interlaced = interlaced;
  png.rows.assign(tallytest::pngRowBytes(png) * static_cast<std::size_t>(height), 0);
  return tallytest::encodePng(png);
}

tallytest::TiffPage blankFaxPage(std::uint32_t width, std::uint32_t height) {
  tallytest::TiffPage page;
  page.width = width;
  page.height = height;
  page.photometric = PHOTOMETRIC_MINISWHITE;
  page.bitsPerSample = 1;
  page.compression = COMPRESSION_CCITTFAX4;
  page.rowsPerStrip = 256;
  page.rows.assign(tallytest::tiffRowBytes(page) * height, 0);
  return page;
}

// An A4 page at 300 dpi as a scanner gives it: lines of "text" (dark blobs of random widths) and a
// barcode, bilevel.
tallytest::TiffPage scannedPage(std::uint32_t seed) {
  tallytest::TiffPage page = blankFaxPage(2480, 3508);
  const std::size_t rowBytes = tallytest::tiffRowBytes(page);
  std::uint32_t noise = seed;
  const auto next = [&] { return noise = noise * 1664525u + 1013904223u; };
  for (std::uint32_t line = 300; line + 40 < 3200; line += 60) {
    for (std::uint32_t x = 200; x < 2280;) {
      const std::uint32_t word = 40 + next() % 200;
      for (std::uint32_t y = line; y < line + 30; ++y) {
        for (std::uint32_t px = x; px < std::min(x + word, 2280u); ++px) {
          if (next() % 3 != 0) page.rows[rowBytes * y + px / 8] |= static_cast<std::uint8_t>(0x80 >> (px % 8));
        }
      }
      x += word + 30;
    }
  }
  return page;
}

struct Case {
  const char* name;
  std::function<Bytes()> make;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      // Hostile: as little data as the codec needs for the picture its header declares.
      {"png_bilevel_16384x16384_blank", [] { return blankPng(16384, 16384, tallytest::PngColor::Grey, 1); }},
      {"png_grey_12000x12000_blank", [] { return blankPng(12000, 12000, tallytest::PngColor::Grey, 8); }},
      {"png_rgb_9000x9000_blank", [] { return blankPng(9000, 9000, tallytest::PngColor::Rgb, 8); }},
      {"png_rgba_interlaced_8000x8000_blank", [] { return blankPng(8000, 8000, tallytest::PngColor::Rgba, 8, true); }},
      {"tiff_g4_16384x16384_blank", [] { return tallytest::encodeTiff({blankFaxPage(16384, 16384)}); }},
      {"tiff_g4_12000x12000_blank", [] { return tallytest::encodeTiff({blankFaxPage(12000, 12000)}); }},
      {"tiff_g4_12000x12000_blank_20_pages",
       [] { return tallytest::encodeTiff(std::vector<tallytest::TiffPage>(20, blankFaxPage(12000, 12000))); }},
      {"tiff_lzw_grey_12000x12000_blank", [] {
         tallytest::TiffPage page;
         page.width = page.height = 12000;
         page.compression = COMPRESSION_LZW;
         page.rowsPerStrip = 64;
         page.rows.assign(std::size_t{12000} * 12000, 0);
         return tallytest::encodeTiff({page});
       }},
      // Honest.
      {"png_grey_4000x3000_photo", [] {
         tallytest::PngPicture png;
         png.width = 4000;
         png.height = 3000;
         png.rows.resize(std::size_t{4000} * 3000);
         std::uint32_t noise = 7;
         for (std::size_t i = 0; i < png.rows.size(); ++i) {
           noise = noise * 1664525u + 1013904223u;
           png.rows[i] = static_cast<std::uint8_t>(180 + (i % 4000) / 100 + (noise >> 28));
         }
         return tallytest::encodePng(png);
       }},
      {"tiff_g4_a4_300dpi_50_pages", [] {
         std::vector<tallytest::TiffPage> pages;
         for (std::uint32_t i = 0; i < 50; ++i) pages.push_back(scannedPage(i + 1));
         return tallytest::encodeTiff(pages);
       }},
  };
  return all;
}

struct Outcome {
  int pages = 0;
  int refused = 0;
  std::string message;
};

Outcome loadAll(tallyimaging::InputFile file) {
  Outcome outcome;
  try {
    const std::optional<std::size_t> type = tallyimaging::readerTypeOfContent(file);
    auto pages = tallyimaging::OpenPages(std::move(file), type.value_or(0), tallyimaging::PixelUse::Finding);
    for (int page = 0; page < pages->PageCount(); ++page) {
      try {
        const tallyimaging::Picture picture = pages->ReadPage(page, nullptr);
        benchmark::DoNotOptimize(picture.Bitmap().Layout().pixels);
        ++outcome.pages;
      } catch (const tallyimaging::Exception& error) {
        ++outcome.refused;
        outcome.message = error.what();
      }
    }
  } catch (const tallyimaging::Exception& error) {
    ++outcome.refused;
    outcome.message = error.what();
  }
  return outcome;
}

void measure(benchmark::State& state, const Case& c, bool fromMemory) {
  const Bytes bytes = c.make();
  const std::string name = scratch().write(std::string(c.name) + ".bin", bytes);
  std::vector<double> seconds;
  double peak = 0;
  Outcome outcome;
  for (auto _ : state) {
    const auto open = [&] { return fromMemory ? tallyimaging::InputFile("-", bytes) : tallyimaging::InputFile(name); };
    const auto started = std::chrono::steady_clock::now();
    peak = std::max(peak, tallybench::peakMebibytes([&] { outcome = loadAll(open()); }));
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  const double fileMiB = static_cast<double>(bytes.size()) / kMiB;
  const double boundMs = 1000.0 * (1.0 + fileMiB);
  // Standard input's own copy of the file counts against its load.
  const double boundMiB = 256.0 + 4096.0 * fileMiB;
  const double loadMs = 1000.0 * tallybench::median(seconds);
  state.counters["file_KiB"] = static_cast<double>(bytes.size()) / 1024.0;
  state.counters["load_ms"] = loadMs;
  state.counters["peak_MiB"] = peak;
  state.counters["bound_ms"] = boundMs;
  state.counters["bound_MiB"] = boundMiB;
  state.counters["within_bound"] = loadMs <= boundMs && peak <= boundMiB ? 1 : 0;
  state.counters["pages"] = outcome.pages;
  state.counters["refused"] = outcome.refused;
  state.SetLabel(outcome.message.substr(0, 90));
}

void registerCases() {
  for (const Case& c : cases()) {
    for (const bool fromMemory : {false, true}) {
      benchmark::RegisterBenchmark((std::string(c.name) + (fromMemory ? "/stdin" : "/file")).c_str(),
                                   [&c, fromMemory](benchmark::State& state) { measure(state, c, fromMemory); })
          ->Iterations(3)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerCases();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
