// SPDX-License-Identifier: Apache-2.0
// Finding every symbol (findImage39Codes) against ZBar and zxing-cpp on the same grey pictures,
// and what it costs as pictures grow. Wherever sides are compared, each runs once a round, in
// turns, and the medians of the rounds' ratios are printed. Pin the program to one core.
//
// - pages: an A4 page at 300 dpi with two symbols, a blank page, a page of text and a 4000 x 3000
//   photo of a label: speedup over ZBar (target 10) and over zxing-cpp (target 5). Each
//   zxing-cpp read runs in a forked child first; where the child dies, the row says so and has
//   no zxing-cpp figures;
// - growth: a 1-megapixel tile repeated to 4 and 16 megapixels; time per pixel at 16 over that at
//   1 (target at most 1.3);
// - memory: the most bytes allocated at once during a call, per pixel (target at most 1);
// - worst cases (nothing to find): stripes made to look like Code 39 on every row or in bands at
//   0 and 90 degrees, uniform noise, fine checkerboards: speedup over ZBar (target 5);
// - the command-line reader on the A4 page as a JPEG, one process per file, against zbarimg
//   (target 5).
//
// The pages come from scripts/pages/make_pages.py (Debian's python3 with NumPy and PIL), run the
// first time a row needs them; a row whose page cannot be made is skipped with the reason.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "AllocationCount.h"
#include "FindPictures.h"
#include "Peers.h"
#include "Rounds.h"
#include "Tallyread.h"

namespace {

using tallybench::GreyPicture;
using tallybench::median;
using tallybench::medianRatio;
using Side = std::function<void()>;

constexpr int kPageRounds = 15;
constexpr int kWorstCaseRounds = 11;
constexpr int kGrowthRounds = 31;
constexpr int kProcessRounds = 21;
constexpr int kA4Width = 2480;
constexpr int kA4Height = 3508;

constexpr double kZbarTarget = 10;
constexpr double kZxingTarget = 5;
constexpr double kWorstCaseTarget = 5;
constexpr double kGrowthTarget = 1.3;
constexpr double kBytesPerPixelTarget = 1;
constexpr double kProcessTarget = 5;

int findSymbols(const GreyPicture& picture) {
  const TBitmap view = picture.view();
  std::array<TallyreadSymbol, 64> symbols{};
  symbols[0].size = sizeof(TallyreadSymbol);
  return findImage39Codes(&view, nullptr, symbols.data(), static_cast<int>(symbols.size()));
}

enum class Page { A4WithTwoSymbols, Blank, Text, Label };

std::vector<std::string> generatorArguments(Page page) {
  switch (page) {
    case Page::A4WithTwoSymbols: return tallybench::a4PageWithTwoSymbols();
    case Page::Blank: return tallybench::blankPage();
    case Page::Text: return tallybench::pageOfText();
    case Page::Label: return tallybench::photoOfLabel();
  }
  return {};
}

const char* pageName(Page page) {
  switch (page) {
    case Page::A4WithTwoSymbols: return "A4 300 dpi, two symbols";
    case Page::Blank: return "A4 300 dpi, blank";
    case Page::Text: return "A4 300 dpi, text";
    case Page::Label: return "4000 x 3000 photo of a label";
  }
  return "";
}

// Each picture once per process; nullptr, with the row skipped, when it cannot be made.
const GreyPicture* pictureOrSkip(benchmark::State& state, const std::string& key,
                                 const std::function<GreyPicture()>& make) {
  static std::map<std::string, GreyPicture> made;
  try {
    if (const auto found = made.find(key); found != made.end()) return &found->second;
    return &made.emplace(key, make()).first->second;
  } catch (const std::exception& problem) {
    state.SkipWithError(problem.what());
    for (auto _ : state) {
    }
    return nullptr;
  }
}

const GreyPicture* pageOrSkip(benchmark::State& state, Page page) {
  return pictureOrSkip(state, pageName(page), [page] { return tallybench::generatedPage(generatorArguments(page)); });
}

const GreyPicture* tileOrSkip(benchmark::State& state, int repeats) {
  const GreyPicture* tile =
      pictureOrSkip(state, "tile", [] { return tallybench::generatedPage(tallybench::tileOfOneMegapixel()); });
  if (tile == nullptr || repeats == 1) return tile;
  return pictureOrSkip(state, "tile x " + std::to_string(repeats),
                       [tile, repeats] { return tallybench::tiled(*tile, repeats, repeats); });
}

const GreyPicture* worstCaseOrSkip(benchmark::State& state, tallybench::WorstCase kind) {
  return pictureOrSkip(state, tallybench::worstCaseName(kind),
                       [kind] { return tallybench::worstCasePicture(kind, kA4Width, kA4Height); });
}

// Sides by name, timed in turns; the first is the finding function's.
struct Contest {
  std::vector<std::string> names;
  std::vector<Side> sides;
  void add(std::string name, Side side) {
    names.push_back(std::move(name));
    sides.push_back(std::move(side));
  }
};

void reportContest(benchmark::State& state, const Contest& contest, const std::vector<std::vector<double>>& times,
                   const std::map<std::string, double>& targets) {
  state.counters["find_ms"] = median(times[0]);
  for (std::size_t side = 1; side < contest.sides.size(); ++side) {
    const std::string& name = contest.names[side];
    state.counters[name + "_ms"] = median(times[side]);
    const double speedup = medianRatio(times[side], times[0]);
    state.counters[name + "_speedup"] = speedup;
    if (const auto target = targets.find(name); target != targets.end()) {
      state.counters["target_" + name + "_speedup"] = target->second;
      state.counters[name + "_meets_target"] = speedup >= target->second ? 1 : 0;
    }
  }
}

void addZbar(benchmark::State& state, Contest& contest, const GreyPicture& picture) {
#if TALLY_WITH_ZBAR
  static const tallybench::ZbarReader zbar;
  state.counters["zbar_found"] = zbar.read(picture);
  contest.add("zbar", [&picture] { benchmark::DoNotOptimize(zbar.read(picture)); });
#else
  static_cast<void>(state);
  static_cast<void>(contest);
  static_cast<void>(picture);
#endif
}

// zxing-cpp joins the contest only where a forked child survives reading the picture.
std::string addZxing(benchmark::State& state, Contest& contest, const GreyPicture& picture) {
#if TALLY_WITH_ZXING
  const tallybench::ChildOutcome probe = tallybench::readInChild([&picture] { return tallybench::zxingRead(picture); });
  if (!probe.found) {
    std::fprintf(stderr, "zxing-cpp dies on this picture (%s): left out of the row\n", probe.death.c_str());
    return "zxing-cpp died: " + probe.death;
  }
  state.counters["zxing_found"] = *probe.found;
  contest.add("zxing", [&picture] { benchmark::DoNotOptimize(tallybench::zxingRead(picture)); });
  return {};
#else
  static_cast<void>(state);
  static_cast<void>(contest);
  static_cast<void>(picture);
  return "no zxing-cpp";
#endif
}

void BM_Page(benchmark::State& state) {
  const auto page = static_cast<Page>(state.range(0));
  const GreyPicture* picture = pageOrSkip(state, page);
  if (picture == nullptr) return;
  Contest contest;
  contest.add("find", [picture] { benchmark::DoNotOptimize(findSymbols(*picture)); });
  addZbar(state, contest, *picture);
  const std::string zxingNote = addZxing(state, contest, *picture);
  state.counters["found"] = findSymbols(*picture);
  state.counters["on_page"] = tallybench::symbolsOnGeneratedPage(generatorArguments(page));
  state.SetLabel(std::string(pageName(page)) + (zxingNote.empty() ? "" : "; " + zxingNote));
  reportContest(state, contest, tallybench::timeSidesInTurns(state, contest.sides),
                {{"zbar", kZbarTarget}, {"zxing", kZxingTarget}});
}
BENCHMARK(BM_Page)
    ->ArgName("page")
    ->DenseRange(0, 3)
    ->Iterations(kPageRounds)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WorstCase(benchmark::State& state) {
  const auto kind = static_cast<tallybench::WorstCase>(state.range(0));
  const GreyPicture* picture = worstCaseOrSkip(state, kind);
  if (picture == nullptr) return;
  Contest contest;
  contest.add("find", [picture] { benchmark::DoNotOptimize(findSymbols(*picture)); });
  addZbar(state, contest, *picture);
  const int found = findSymbols(*picture);
  state.counters["found"] = found;
  state.SetLabel(std::string(tallybench::worstCaseName(kind)) + (found != 0 ? "; found symbols in it" : ""));
  reportContest(state, contest, tallybench::timeSidesInTurns(state, contest.sides), {{"zbar", kWorstCaseTarget}});
}
BENCHMARK(BM_WorstCase)
    ->ArgName("kind")
    ->DenseRange(0, 4)
    ->Iterations(kWorstCaseRounds)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Time per pixel for a seconds-per-pixel figure, printed in seconds with an SI prefix.
benchmark::Counter timePerPixel(double seconds) { return benchmark::Counter(1 / seconds, benchmark::Counter::kInvert); }

// The tile, 2 x 2 and 4 x 4 of it: each side reads 16 megapixels a round (16 calls, 4, 1).
void BM_Growth(benchmark::State& state) {
  const std::array<int, 3> repeats{1, 2, 4};
  std::array<const GreyPicture*, 3> pictures{};
  for (std::size_t i = 0; i < repeats.size(); ++i) {
    if ((pictures[i] = tileOrSkip(state, repeats[i])) == nullptr) return;
  }
  std::vector<Side> sides;
  for (std::size_t i = 0; i < repeats.size(); ++i) {
    const int calls = 16 / (repeats[i] * repeats[i]);
    sides.push_back([picture = pictures[i], calls] {
      for (int call = 0; call < calls; ++call) benchmark::DoNotOptimize(findSymbols(*picture));
    });
  }
  const auto times = tallybench::timeSidesInTurns(state, sides);
  const double pixelsPerSide = 16 * pictures[0]->pixelCount();
  for (std::size_t i = 0; i < repeats.size(); ++i) {
    const std::string megapixels = std::to_string(repeats[i] * repeats[i]);
    state.counters["time_per_pixel_" + megapixels] = timePerPixel(median(times[i]) / 1e3 / pixelsPerSide);
    state.counters["found_" + megapixels] = findSymbols(*pictures[i]);
  }
  state.counters["ratio"] = medianRatio(times[2], times[0]);
  state.counters["target"] = kGrowthTarget;
}
BENCHMARK(BM_Growth)->Iterations(kGrowthRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

// The most bytes the finding function holds at once during a call, after a first call has made
// whatever lasts from call to call (each thread's texts).
void BM_Memory(benchmark::State& state) {
  const GreyPicture* picture = nullptr;
  std::string name;
  switch (state.range(0)) {
    case 0:
      name = pageName(Page::A4WithTwoSymbols);
      picture = pageOrSkip(state, Page::A4WithTwoSymbols);
      break;
    case 1:
      name = pageName(Page::Label);
      picture = pageOrSkip(state, Page::Label);
      break;
    case 2:
      name = "16-megapixel tiles";
      picture = tileOrSkip(state, 4);
      break;
    default:
      name = tallybench::worstCaseName(tallybench::WorstCase::StripesAcrossRows);
      picture = worstCaseOrSkip(state, tallybench::WorstCase::StripesAcrossRows);
  }
  if (picture == nullptr) return;
  benchmark::DoNotOptimize(findSymbols(*picture));
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = tallybench::peakAllocatedBytes([picture] { benchmark::DoNotOptimize(findSymbols(*picture)); });
  }
  state.SetLabel(name);
  state.counters["allocated_MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["bytes_per_pixel"] = static_cast<double>(bytes) / picture->pixelCount();
  state.counters["target"] = kBytesPerPixelTarget;
}
BENCHMARK(BM_Memory)->ArgName("picture")->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

// The command-line reader and zbarimg, each started once a round on the A4 page as a JPEG file.
void BM_ReaderProcess(benchmark::State& state) {
  std::string file;
  try {
    file = tallybench::generatedJpegFile(generatorArguments(Page::A4WithTwoSymbols));
  } catch (const std::exception& problem) {
    state.SkipWithError(problem.what());
    for (auto _ : state) {
    }
    return;
  }
  const std::vector<std::string> reader{TALLYREAD_PROGRAM, file};
  const std::vector<std::string> zbarimg{ZBARIMG_PROGRAM, "--nodbus", "-q", "-Sdisable", "-Scode39.enable", file};
  const int readerStatus = tallybench::runQuietly(reader);
  if (readerStatus != 0 && readerStatus != 1) {
    state.SkipWithError("tallyread failed on the page");
    for (auto _ : state) {
    }
    return;
  }
  Contest contest;
  contest.add("find", [&reader] { tallybench::runQuietly(reader); });
  if (std::string(ZBARIMG_PROGRAM).empty()) {
    state.SetLabel("zbarimg not found");
  } else {
    contest.add("zbarimg", [&zbarimg] { tallybench::runQuietly(zbarimg); });
  }
  const auto times = tallybench::timeSidesInTurns(state, contest.sides);
  reportContest(state, contest, times, {{"zbarimg", kProcessTarget}});
  state.counters["tallyread_ms"] = state.counters["find_ms"];
  state.counters.erase("find_ms");
}
BENCHMARK(BM_ReaderProcess)->Iterations(kProcessRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
