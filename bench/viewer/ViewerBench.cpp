// SPDX-License-Identifier: Apache-2.0
// The window's open action against loading alone, for 4000 x 3000 and 12000 x 9000 JPEG files: the
// open runs the real TForm1::Button4Click (dialog answered at once, load, display in the 860 x 180
// box) on Qt's offscreen platform. The ratio comes from one benchmark that runs both in turn, the
// order swapped every round, so that a busy machine slows both alike; the figure is the median of
// the rounds' ratios.
//
// The open's load gets fresh memory for a second picture while the one before stays on screen (a
// load that fails changes nothing). On a virtual machine whose host takes freed memory back, first
// touching that memory now and then costs more than the decoding: single rounds of the large
// picture then take twice as long, which the median of the rounds leaves out.
//
// The display step alone, with each instruction set, and against a plain pass (-O3) that reads the
// same bytes once: the least that any use of a picture larger than the cache costs.
//
// Peak memory: the growth of the process's resident set during one open, read as VmHWM from
// /proc/self/status after resetting it through /proc/self/clear_refs (0 where that is refused),
// next to the budget of 1.1 times the picture's pixels plus 16 MiB.
//
// The repaint delay during an open: while the picture loads, the image box is asked to repaint at
// moments spread evenly between 5 and 40 ms apart (as exposures would come), and the time until its
// paint event is noted. With the real
// loader, and with a stand-in that takes as long as the real load and calls the progress hook every
// 16 rows, as a decoder does once per row of blocks; progress_calls counts the hook's calls.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AreaStretch.h"
#include "ImageBox.h"
#include "ImageLoading.h"
#include "JpegEncoder.h"
#include "PeakMemory.h"
#include "ReadPass.h"
#include "Rounds.h"
#include "Unit1.h"

namespace {

using tallyglass::kernelsName;
using tallyglass::runnableStretchKernels;
using tallyglass::StretchKernels;
using tallyglass::stretchByAreaAverage;

struct PictureSize {
  int width;
  int height;
  double pixels() const { return double{1} * width * height; }
};

constexpr PictureSize kSizes[] = {{4000, 3000}, {12000, 9000}};

// A label photographed on a desk, with what a camera gives a JPEG encoder to work on: smooth
// shading, a fine paper texture, sensor noise, and hard-edged dark bars.
std::vector<std::uint8_t> labelPhoto(PictureSize size) {
  constexpr double kPi = 3.14159265358979323846;
  std::vector<double> shadeAcross(static_cast<std::size_t>(size.width));
  std::vector<double> shadeDown(static_cast<std::size_t>(size.height));
  for (int x = 0; x < size.width; ++x) shadeAcross[static_cast<std::size_t>(x)] = std::sin(x / 310.0);
  for (int y = 0; y < size.height; ++y) shadeDown[static_cast<std::size_t>(y)] = std::cos(y / 270.0);
  std::array<int, 64> texture{};  // one period of a ripple that runs at a slant across the paper
  for (std::size_t i = 0; i < texture.size(); ++i) texture[i] = static_cast<int>(std::lround(18 * std::sin(2 * kPi * i / 23.0)));

  std::vector<std::uint8_t> samples(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 3);
  std::uint32_t noise = 2463534242u;
  std::uint8_t* out = samples.data();
  const int barWidth = std::max(2, size.width / 170);
  for (int y = 0; y < size.height; ++y) {
    const bool barRows = y > size.height / 3 && y < 2 * size.height / 3;
    for (int x = 0; x < size.width; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const int grain = static_cast<int>(noise >> 28) - 8;
      const bool bar = barRows && (x / barWidth) % 3 == 0;
      const int paper = 110 + static_cast<int>(60 * shadeAcross[static_cast<std::size_t>(x)] * shadeDown[static_cast<std::size_t>(y)]) +
                        texture[static_cast<std::size_t>((3 * x + 2 * y) % 23)];
      const int value = (bar ? 25 : paper) + grain;
      *out++ = static_cast<std::uint8_t>(std::clamp(value + 20 * (y % 500 < 250 ? 1 : 0), 0, 255));
      *out++ = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
      *out++ = static_cast<std::uint8_t>(std::clamp(value - 15, 0, 255));
    }
  }
  return samples;
}

QTemporaryDir& workFolder() {
  static QTemporaryDir folder;
  return folder;
}

// The JPEG file of one size, written once per run.
const std::string& pictureFile(PictureSize size) {
  static std::map<int, std::string> files;
  auto found = files.find(size.width);
  if (found != files.end()) return found->second;
  const std::vector<std::uint8_t> jpeg = tallytest::encodeJpeg(size.width, size.height, tallytest::JpegLayout::Rgb,
                                                                          labelPhoto(size), {90, false, false});
  const std::string name = QDir(workFolder().path()).filePath(QStringLiteral("label-%1.jpg").arg(size.width)).toStdString();
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  return files.emplace(size.width, name).first->second;
}

// A shown window whose open dialog picks fileName under "JPG" and whose errors end the run.
std::unique_ptr<TForm1> windowOpening(const std::string& fileName) {
  auto form = std::make_unique<TForm1>();
  form->OpenDialog1->SetRunner([fileName](const tallyglass::DialogRequest&) {
    return std::optional(tallyglass::DialogChoice{QString::fromStdString(fileName), tallyimaging::kFilterJpeg});
  });
  form->show();
  QCoreApplication::processEvents();
  return form;
}

void openOnce(TForm1& form, int width) {
  form.Button4Click();
  if (form.CurrentBitmap().Width() != width) {
    std::fprintf(stderr, "the open action did not show the picture\n");
    std::abort();
  }
}

void loadOnce(const std::string& fileName, int width) {
  const TBitmap bitmap = tallyimaging::Load(fileName, tallyimaging::kFilterJpeg);
  if (bitmap.Width() != width) std::abort();
}

using tallybench::peakMebibytes;
using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void reportPixels(benchmark::State& state, PictureSize size) {
  const double pixelMebibytes = size.pixels() * 4 / (1024.0 * 1024.0);
  state.counters["pixels_MiB"] = pixelMebibytes;
  state.counters["budget_MiB"] = 1.1 * pixelMebibytes + 16;
  state.counters["time_per_pixel"] =
      benchmark::Counter(size.pixels(), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Load(benchmark::State& state) {
  const PictureSize size = kSizes[state.range(0)];
  const std::string& file = pictureFile(size);
  state.counters["peak_MiB"] = peakMebibytes([&] { loadOnce(file, size.width); });
  for (auto _ : state) loadOnce(file, size.width);
  reportPixels(state, size);
}

// The open into a window that shows no picture yet; the peak of a later open, while the window
// still holds the picture before, is given as peak_replacing_MiB.
void BM_Open(benchmark::State& state) {
  const PictureSize size = kSizes[state.range(0)];
  const std::string& file = pictureFile(size);
  {
    const std::unique_ptr<TForm1> fresh = windowOpening(file);
    state.counters["peak_MiB"] = peakMebibytes([&] { openOnce(*fresh, size.width); });
    state.counters["peak_replacing_MiB"] = peakMebibytes([&] { openOnce(*fresh, size.width); });
  }
  const std::unique_ptr<TForm1> form = windowOpening(file);
  for (auto _ : state) openOnce(*form, size.width);
  reportPixels(state, size);
}

using tallybench::median;
using tallybench::millisecondsOf;

// Runs measured and reference in turn once per iteration, the one that goes first swapped every
// time, and reports the medians of each and of the ratios of the pairs.
void compareInTurns(benchmark::State& state, const char* measuredName, const char* referenceName,
                    const std::function<void()>& measured, const std::function<void()>& reference) {
  const tallybench::RoundTimes times = tallybench::timeInTurns(state, measured, reference);
  state.counters[std::string(measuredName) + "_ms"] = median(times.measured);
  state.counters[std::string(referenceName) + "_ms"] = median(times.reference);
  state.counters["ratio"] = times.medianRatio();
}

void BM_RatioOpenOverLoad(benchmark::State& state) {
  const PictureSize size = kSizes[state.range(0)];
  const std::string& file = pictureFile(size);
  const std::unique_ptr<TForm1> form = windowOpening(file);
  openOnce(*form, size.width);  // from then on every open replaces a picture of the same size
  compareInTurns(state, "open", "load", [&] { openOnce(*form, size.width); }, [&] { loadOnce(file, size.width); });
}

// The display step alone: the current picture drawn into the box again.
void BM_Show(benchmark::State& state) {
  const PictureSize size = kSizes[state.range(0)];
  const std::unique_ptr<TForm1> form = windowOpening(pictureFile(size));
  openOnce(*form, size.width);
  for (auto _ : state) form->Image1->StretchDraw(form->CurrentBitmap());
  reportPixels(state, size);
}

// The box's canvas drawn from the picture with one instruction set (0 portable, 1 SSE2, 2 AVX2).
void BM_ShowWith(benchmark::State& state) {
  const PictureSize size = kSizes[state.range(0)];
  const auto kernels = static_cast<StretchKernels>(state.range(1));
  const std::vector<StretchKernels> runnable = runnableStretchKernels();
  if (std::find(runnable.begin(), runnable.end(), kernels) == runnable.end()) {
    state.SkipWithError("this processor cannot run them");
    return;
  }
  state.SetLabel(kernelsName(kernels));
  const TBitmap picture = tallyimaging::Load(pictureFile(size), tallyimaging::kFilterJpeg);
  QImage canvas(860, 180, QImage::Format_RGB32);
  for (auto _ : state) stretchByAreaAverage(picture, canvas, kernels);
  reportPixels(state, size);
}

// The display step against the simplest loop that reads the same bytes: the picture's pixels
// added up as 64-bit words.
void BM_RatioShowOverPlainPass(benchmark::State& state) {
  const PictureSize size = kSizes[state.range(0)];
  const std::unique_ptr<TForm1> form = windowOpening(pictureFile(size));
  openOnce(*form, size.width);
  const TBitmap& picture = form->CurrentBitmap();
  const auto* words = static_cast<const std::uint64_t*>(picture.Layout().pixels);
  const std::size_t count = static_cast<std::size_t>(picture.Stride()) * static_cast<std::size_t>(picture.Height()) / 8;
  compareInTurns(
      state, "show", "plain", [&] { form->Image1->StretchDraw(picture); },
      [&] { benchmark::DoNotOptimize(tallybench::sumWords(words, count)); });
}

// Asks a widget to repaint now and then, from inside a load's progress calls, and notes how long
// each request waits for its paint event. The gaps between requests run through 5 to 40 ms in an
// order of no rhythm, so that no gap falls into step with the window's own.
class RepaintProbe : public QObject {
 public:

  explicit RepaintProbe(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
  ~RepaintProbe() override { widget_->removeEventFilter(this); }
  RepaintProbe(const RepaintProbe&) = delete;
  RepaintProbe& operator=(const RepaintProbe&) = delete;

  void startLoad() {
    pending_ = false;
    next_ = Clock::now() + nextGap();
  }
  // At each progress call, before the window's own hook runs.
  void onProgress() {
    ++progressCalls_;
    const Clock::time_point now = Clock::now();
    if (pending_ || now < next_) return;
    widget_->update();
    pending_ = true;
    requested_ = now;
  }
  // A request still pending when the load ends waited the rest of it.
  void endLoad() {
    if (pending_) delays_.push_back(millisecondsBetween(requested_, Clock::now()));
    pending_ = false;
  }

  const std::vector<double>& delays() const noexcept { return delays_; }
  long progressCalls() const noexcept { return progressCalls_; }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint && pending_) {
      const Clock::time_point now = Clock::now();
      delays_.push_back(millisecondsBetween(requested_, now));
      pending_ = false;
      next_ = now + nextGap();
    }
    return false;
  }

 private:
  std::chrono::microseconds nextGap() {
    gapState_ = gapState_ * 1103515245u + 12345u;
    return std::chrono::microseconds(5000 + (gapState_ >> 8) % 35000);
  }

  QWidget* widget_;
  std::uint32_t gapState_ = 2463534242u;
  bool pending_ = false;
  Clock::time_point requested_;
  Clock::time_point next_;
  std::vector<double> delays_;
  long progressCalls_ = 0;
};

// Takes as long as a real load of decoded took, busy as a decoder is, calling the progress hook
// every 16 rows, and gives a copy of it. The copy is made first, so that the time after the last
// call is as short as a decoder's.
TBitmap standInLoad(const TBitmap& decoded, std::chrono::nanoseconds loadTime, tallyimaging::LoadEvents* events) {
  constexpr int kRowsPerCall = 16;
  const Clock::time_point started = Clock::now();
  TBitmap copy = decoded;
  const int calls = (decoded.Height() + kRowsPerCall - 1) / kRowsPerCall;
  const Clock::time_point copied = Clock::now();
  const auto rest = std::max(std::chrono::nanoseconds(0), loadTime - (copied - started));
  for (int call = 1; call <= calls; ++call) {
    const Clock::time_point due = copied + rest * call / calls;
    while (Clock::now() < due) {
    }
    if (events && events->progress) events->progress();
  }
  return copy;
}

// The open of the 12000 x 9000 picture (argument 0: the real loader; 1: the stand-in), with the
// box asked to repaint throughout.
void BM_RepaintDelayDuringOpen(benchmark::State& state) {
  const PictureSize size = kSizes[1];
  const bool standIn = state.range(0) == 1;
  state.SetLabel(standIn ? "stand-in loader" : "real loader");
  const std::string& file = pictureFile(size);
  const TBitmap decoded = tallyimaging::Load(file, tallyimaging::kFilterJpeg);
  const auto loadTime = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double, std::milli>(millisecondsOf([&] { loadOnce(file, size.width); })));
  const std::unique_ptr<TForm1> form = windowOpening(file);
  RepaintProbe probe(form->Image1);
  form->SetLoader([&](const std::string& name, int filterIndex, tallyimaging::LoadEvents* events) {
    const std::function<void()> windowHook = events->progress;
    events->progress = [&probe, windowHook] {
      probe.onProgress();
      if (windowHook) windowHook();
    };
    probe.startLoad();
    TBitmap loaded = standIn ? standInLoad(decoded, loadTime, events) : tallyimaging::Load(name, filterIndex, events);
    probe.endLoad();
    return loaded;
  });
  for (auto _ : state) openOnce(*form, size.width);
  std::vector<double> delays = probe.delays();
  state.counters["progress_calls"] = static_cast<double>(probe.progressCalls()) / static_cast<double>(state.iterations());
  state.counters["repaints"] = static_cast<double>(delays.size());
  state.counters["delay_median_ms"] = median(delays);
  state.counters["delay_max_ms"] = delays.empty() ? 0.0 : *std::max_element(delays.begin(), delays.end());
}

void sizeArguments(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("size")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void kernelArguments(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"size", "kernels"})->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Load)->Apply(sizeArguments);
BENCHMARK(BM_Open)->Apply(sizeArguments);
BENCHMARK(BM_Show)->Apply(sizeArguments);
BENCHMARK(BM_ShowWith)->Apply(kernelArguments);
BENCHMARK(BM_RatioShowOverPlainPass)->ArgName("size")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(BM_RatioShowOverPlainPass)->ArgName("size")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_RatioOpenOverLoad)->ArgName("size")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
BENCHMARK(BM_RatioOpenOverLoad)->ArgName("size")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(16);
BENCHMARK(BM_RepaintDelayDuringOpen)->ArgName("stand_in")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // The window needs a display only to exist; the offscreen platform gives it one anywhere.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::fprintf(stderr, "size 0 is 4000 x 3000, size 1 is 12000 x 9000\n");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
