// SPDX-License-Identifier: Apache-2.0
#include "AreaStretch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "AreaStretchKernels.h"

#if TALLY_X86_KERNELS
#include <emmintrin.h>
#endif

namespace tallyglass {

namespace {

using stretch::ColumnSums;
using stretch::RowBand;
using stretch::sumColumnsPortable;

// Sums of one colour channel each, as wide as any exact weighted sum of a picture's pixels needs:
// at most 255 times the source's pixel count times the target's width and height, inside 64 bits
// for any bitmap that fits in memory.
struct ChannelSums {
  std::uint64_t red = 0;
  std::uint64_t green = 0;
  std::uint64_t blue = 0;

  ChannelSums operator+(const ChannelSums& other) const noexcept {
    return {red + other.red, green + other.green, blue + other.blue};
  }
  // Exact whenever the true difference is not negative, as every one taken here is.
  ChannelSums operator-(const ChannelSums& other) const noexcept {
    return {red - other.red, green - other.green, blue - other.blue};
  }
  ChannelSums times(std::uint64_t weight) const noexcept { return {red * weight, green * weight, blue * weight}; }
};

// Which source pixels one target pixel covers along one axis. Measured in units where a source
// pixel is targetLength long and a target pixel sourceLength long, so that every overlap is a
// whole number: the target pixel takes headWeight of source pixel first, then inner whole pixels
// (targetLength each), then tailWeight of the pixel after those; tailWeight is 0 when the target
// pixel lies inside the one pixel first. The weights add up to sourceLength.
struct Coverage {
  std::int64_t first = 0;
  std::int64_t inner = 0;
  std::uint64_t headWeight = 0;
  std::uint64_t tailWeight = 0;

  bool operator==(const Coverage&) const = default;
};

std::vector<Coverage> coverages(std::int64_t sourceLength, std::int64_t targetLength) {
  std::vector<Coverage> spans(static_cast<std::size_t>(targetLength));
  for (std::int64_t j = 0; j < targetLength; ++j) {
    const std::int64_t begin = j * sourceLength;
    const std::int64_t end = begin + sourceLength;
    const std::int64_t first = begin / targetLength;
    const std::int64_t last = (end - 1) / targetLength;
    Coverage& span = spans[static_cast<std::size_t>(j)];
    span.first = first;
    if (first == last) {
      span.headWeight = static_cast<std::uint64_t>(sourceLength);
    } else {
      span.inner = last - first - 1;
      span.headWeight = static_cast<std::uint64_t>((first + 1) * targetLength - begin);
      span.tailWeight = static_cast<std::uint64_t>(end - last * targetLength);
    }
  }
  return spans;
}

// Where the left edge of a target pixel falls along a source row, in the same units as Coverage:
// into units into source pixel pixel.
struct Boundary {
  std::int64_t pixel = 0;
  std::uint64_t into = 0;
};

// The left edges of target pixels 0 to targetLength - 1 and the right edge of the last.
std::vector<Boundary> boundaries(std::int64_t sourceLength, std::int64_t targetLength) {
  std::vector<Boundary> edges(static_cast<std::size_t>(targetLength) + 1);
  for (std::int64_t j = 0; j <= targetLength; ++j) {
    const std::int64_t at = j * sourceLength;
    edges[static_cast<std::size_t>(j)] = {at / targetLength, static_cast<std::uint64_t>(at % targetLength)};
  }
  return edges;
}

// Turns exact sums into pixels: each divided by the total weight of a target pixel, rounded.
class Averager {
 public:
  explicit Averager(double totalWeight) : scale_(1.0 / totalWeight) {}
  QRgb operator()(const ChannelSums& sums) const noexcept {
    return qRgb(channel(sums.red), channel(sums.green), channel(sums.blue));
  }

 private:
  // Through a signed integer: the machine converts that to a double in one instruction.
  int channel(std::uint64_t sum) const noexcept {
    return std::min(255, static_cast<int>(static_cast<double>(static_cast<std::int64_t>(sum)) * scale_ + 0.5));
  }

  double scale_;
};

#if TALLY_X86_KERNELS
bool processorHasAvx2() noexcept { return __builtin_cpu_supports("avx2"); }
#endif

ColumnSums<std::uint32_t> columnSumsWith(StretchKernels kernels) noexcept {
  switch (kernels) {
#if TALLY_X86_KERNELS
    case StretchKernels::sse2: return stretch::sumColumnsSse2;
    case StretchKernels::avx2: return stretch::sumColumnsAvx2;
#endif
    default: return sumColumnsPortable<std::uint32_t>;
  }
}

StretchKernels fastestStretchKernels() {
  static const StretchKernels fastest = runnableStretchKernels().back();
  return fastest;
}

// Whether every sum of one stretch fits in 32 bits and its weights in 15, as the vector code
// needs. A column's weighted sum is at most 255 times the source's height, and a target pixel adds
// up to ceil(source width / target width) of those before its sums widen to 64 bits; its total is
// then below 2^47.
bool sumsFit32Bits(std::int64_t sourceWidth, std::int64_t sourceHeight, std::int64_t targetWidth,
                   std::int64_t targetHeight) noexcept {
  constexpr std::int64_t kWeightLimit = 32768;
  const std::int64_t columnsPerPixel = (sourceWidth + targetWidth - 1) / targetWidth;
  return targetWidth < kWeightLimit && targetHeight < kWeightLimit &&
         static_cast<std::uint64_t>(sourceHeight) * static_cast<std::uint64_t>(columnsPerPixel) <=
             std::numeric_limits<std::uint32_t>::max() / 255;
}

// How a pixel format stores one colour: Bytes bytes with red, green and blue at the given offsets.
template <int Bytes, int Red, int Green, int Blue>
struct StoredFormat {
  static constexpr int kBytes = Bytes;
  static constexpr int kRed = Red;
  static constexpr int kGreen = Green;
  static constexpr int kBlue = Blue;
};

// Four column sums side by side, which the compiler keeps in vector registers, and the same read
// and written in place anywhere in an array of sums (the sums of 3- and 1-byte pixels are 12 and 4
// bytes apart): a packed struct is the one way to tell both compilers that the lanes may lie at any
// address.
template <typename Sum>
struct LanesOf;
template <>
struct LanesOf<std::uint32_t> {
  using Type = std::uint32_t __attribute__((vector_size(16)));
  struct __attribute__((packed, may_alias)) InPlace {
    Type lanes;
  };
};
template <>
struct LanesOf<std::uint64_t> {
  using Type = std::uint64_t __attribute__((vector_size(32)));
  struct __attribute__((packed, may_alias)) InPlace {
    Type lanes;
  };
};

// The lanes that start at sums. (Loaded in place rather than returned: a function returning 32
// bytes of lanes would pass them differently with and without AVX.)
template <typename Sum>
void loadLanes(typename LanesOf<Sum>::Type& lanes, const Sum* sums) noexcept {
  lanes = reinterpret_cast<const typename LanesOf<Sum>::InPlace*>(sums)->lanes;
}
template <typename Sum>
void storeLanes(Sum* sums, const typename LanesOf<Sum>::Type& lanes) noexcept {
  reinterpret_cast<typename LanesOf<Sum>::InPlace*>(sums)->lanes = lanes;
}

// Makes target pixels from what the row holds left of each edge: the running totals of the whole
// source pixels, and the part of the pixel the edge falls in. In 64-bit integers, on any processor.
template <typename Format, typename Sum>
class PlainPixelMaker {
 public:
  using Lanes = typename LanesOf<Sum>::Type;
  struct Edge {
    Lanes upTo{};
    ChannelSums part;
  };

  PlainPixelMaker(std::uint64_t pixelWeight, double totalWeight) : pixelWeight_(pixelWeight), average_(totalWeight) {}

  // The edge with the totals upTo and `into` of the pixel whose sums are at pixelSums.
  void edge(Edge& at, const Sum* upTo, const Sum* pixelSums, std::uint64_t into) const noexcept {
    loadLanes(at.upTo, upTo);
    Lanes lanes;
    loadLanes(lanes, pixelSums);
    at.part = channels(lanes).times(into);
  }
  QRgb pixel(const Edge& left, const Edge& right) const noexcept {
    const Lanes whole = right.upTo - left.upTo;
    return average_(channels(whole).times(pixelWeight_) + right.part - left.part);
  }

 private:
  static ChannelSums channels(const Lanes& lanes) noexcept {
    return {lanes[Format::kRed], lanes[Format::kGreen], lanes[Format::kBlue]};
  }

  std::uint64_t pixelWeight_;
  Averager average_;
};

#if TALLY_X86_KERNELS

// The same with SSE2 in half the instructions: the 32-bit lanes times the 32-bit
// weights in 64-bit halves (lanes 0 and 2 in one register, 1 and 3 in another), those totals to
// doubles by setting the exponent bits of 2^52 over them (they stay below 2^47), and the rounded
// averages saturated into bytes. The same averages as the plain maker gives.
template <typename Format>
class Sse2PixelMaker {
 public:
  struct Edge {
    __m128i upTo = _mm_setzero_si128();
    __m128i evenPart = _mm_setzero_si128();
    __m128i oddPart = _mm_setzero_si128();
  };

  Sse2PixelMaker(std::uint64_t pixelWeight, double totalWeight)
      : pixelWeight_(_mm_set1_epi32(static_cast<int>(pixelWeight))), scale_(_mm_set1_pd(1.0 / totalWeight)) {}

  void edge(Edge& at, const std::uint32_t* upTo, const std::uint32_t* pixelSums, std::uint64_t into) const noexcept {
    at.upTo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upTo));
    const __m128i sums = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixelSums));
    const __m128i weight = _mm_set1_epi32(static_cast<int>(into));
    at.evenPart = _mm_mul_epu32(sums, weight);
    at.oddPart = _mm_mul_epu32(_mm_srli_epi64(sums, 32), weight);
  }
  QRgb pixel(const Edge& left, const Edge& right) const noexcept {
    const __m128i whole = _mm_sub_epi32(right.upTo, left.upTo);
    const __m128i even = _mm_sub_epi64(_mm_add_epi64(_mm_mul_epu32(whole, pixelWeight_), right.evenPart), left.evenPart);
    const __m128i odd =
        _mm_sub_epi64(_mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(whole, 32), pixelWeight_), right.oddPart), left.oddPart);
    const __m128i lanes = _mm_unpacklo_epi32(averages(even), averages(odd));
    // Blue, green and red into bytes 0, 1 and 2, as a QRgb holds them.
    constexpr int kOrder = Format::kBlue | Format::kGreen << 2 | Format::kRed << 4 | 3 << 6;
    const __m128i ordered = _mm_shuffle_epi32(lanes, kOrder);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ordered, ordered), ordered);
    return static_cast<QRgb>(_mm_cvtsi128_si32(bytes)) | 0xFF000000u;
  }

 private:
  // Two 64-bit totals, below 2^52, to their rounded averages in 32-bit lanes 0 and 1.
  __m128i averages(__m128i totals) const noexcept {
    const __m128i exponent = _mm_set1_epi64x(0x4330000000000000);  // 2^52
    const __m128d exact = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(totals, exponent)), _mm_castsi128_pd(exponent));
    return _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(exact, scale_), _mm_set1_pd(0.5)));
  }

  __m128i pixelWeight_;
  __m128d scale_;
};

#endif  // TALLY_X86_KERNELS

// Fetches the rows of a band into the core's second-level cache a line at a time, in the order the
// column kernels read them (down the rows, one block of columns after another), between other
// work: while one row of sums is shrunk, which reads no picture, the next strip of the picture
// comes in, instead of the memory standing idle.
class BandFetch {
 public:
  BandFetch() = default;
  BandFetch(const RowBand& band, std::size_t bytes) noexcept
      : head_(band.head), stride_(band.stride), rows_(band.innerRows + (band.tailWeight != 0 ? 2 : 1)), bytes_(bytes) {}

  // Asks for the next lines, as many as are left up to count.
  void step(int count = 1) noexcept {
    constexpr std::size_t kLineBytes = 64;
    for (; count > 0 && column_ < bytes_; --count) {
      __builtin_prefetch(head_ + row_ * stride_ + column_, 0, 2);
      if (++row_ == rows_) {
        row_ = 0;
        column_ += kLineBytes;
      }
    }
  }

 private:
  const std::uint8_t* head_ = nullptr;
  std::ptrdiff_t stride_ = 0;
  std::int64_t rows_ = 0;
  std::size_t bytes_ = 0;
  std::int64_t row_ = 0;
  std::size_t column_ = 0;
};

// Shrinks (or stretches) one row of column sums to the target's width, a strip of source pixels at
// a time from the left. Each target pixel is the sums of the source pixels between its edges,
// whole, with the part of the pixel at its right edge added and that at its left edge taken off.
// The column sums of a pixel are four lanes from its first byte on, of which the format's channels
// are picked. Sums of whole pixels come from running totals along the row, so that a target
// pixel costs the same however many source pixels it covers; the totals wrap around in Sum, and
// their differences, which fit, are still exact.
template <typename Format, typename Sum, typename PixelMaker>
class RowShrinker {
 public:
  // Column sums are read up to this many values past the last pixel's first byte.
  static constexpr std::size_t kLanes = 4;

  RowShrinker(const std::vector<Boundary>& edges, std::int64_t stripPixels, const PixelMaker& maker)
      : edges_(edges), maker_(maker), totals_(static_cast<std::size_t>(stripPixels + 1) * kLanes) {}

  void start(QRgb* out) noexcept {
    out_ = out;
    edge_ = 0;
    running_ = Lanes{};
    last_ = Edge{};
  }

  // The column sums of count source pixels from pixel x on; fetch is stepped on meanwhile.
  void take(const Sum* sums, std::int64_t x, std::int64_t count, BandFetch& fetch) noexcept {
    addTotals(sums, count, fetch);
    // Kept in locals, which the stores of pixels cannot change as far as the compiler can tell.
    const Boundary* edges = edges_.data();
    const std::size_t edgeCount = edges_.size();
    const Sum* totals = totals_.data();
    const PixelMaker maker = maker_;
    QRgb* out = out_;
    std::size_t edge = edge_;
    Edge last = last_;
    for (const std::int64_t end = x + count; edge < edgeCount && edges[edge].pixel < end; ++edge) {
      const std::int64_t pixel = edges[edge].pixel - x;
      Edge next;
      maker.edge(next, totals + pixel * kLanes, sums + pixel * Format::kBytes, edges[edge].into);
      if (edge > 0) out[edge - 1] = maker.pixel(last, next);
      last = next;
      fetch.step();
    }
    edge_ = edge;
    last_ = last;
  }

  // After the last strip: the target pixels that end at the row's right end, where no part of a
  // pixel is left.
  void finish() noexcept {
    const Sum none[kLanes] = {};
    Sum upTo[kLanes];
    storeLanes(upTo, running_);
    for (; edge_ < edges_.size(); ++edge_) {
      Edge next;
      maker_.edge(next, upTo, none, 0);
      if (edge_ > 0) out_[edge_ - 1] = maker_.pixel(last_, next);
      last_ = next;
    }
  }

 private:
  using Lanes = typename LanesOf<Sum>::Type;
  using Edge = typename PixelMaker::Edge;

  // Adds the running totals of the strip's count pixels to those of the row before them.
  void addTotals(const Sum* sums, std::int64_t count, BandFetch& fetch) noexcept {
    Sum* totals = totals_.data();
    Lanes running = running_;
    // Plain loads and stores in the loop, which also keeps the unoptimised sanitizer build quick.
    using InPlace = typename LanesOf<Sum>::InPlace;
    reinterpret_cast<InPlace*>(totals)->lanes = running;
    // A line of the next strip for every four pixels, which the memory keeps up with.
    constexpr std::int64_t kGroup = 64;
    for (std::int64_t group = 0; group < count; group += kGroup) {
      for (std::int64_t i = group, end = std::min(count, group + kGroup); i < end; ++i) {
        running += reinterpret_cast<const InPlace*>(sums + i * Format::kBytes)->lanes;
        reinterpret_cast<InPlace*>(totals + (i + 1) * kLanes)->lanes = running;
      }
      fetch.step(kGroup / 4);
    }
    running_ = running;
  }

  const std::vector<Boundary>& edges_;
  PixelMaker maker_;
  std::vector<Sum> totals_;  // the running totals before each pixel of the strip, and after its last
  QRgb* out_ = nullptr;
  std::size_t edge_ = 0;
  Lanes running_{};  // of the pixels of the row taken so far
  Edge last_;        // the last edge passed
};

// Source pixels of each row whose column sums are held at a time: at most 128 KiB of 32-bit sums
// and as much of running totals, which stay in the core's own cache between the rows of one
// target row and their shrinking, however wide the picture. A row of a 4000-pixel picture is one
// strip.
constexpr std::int64_t kStripPixels = 8192;

template <typename Format, typename Sum, typename PixelMaker>
class AreaStretch {
 public:
  // Takes all the memory the stretch needs, so that run() cannot fail.
  AreaStretch(const TBitmap& source, QImage& target, ColumnSums<Sum> columnSums)
      : pixels_(static_cast<const std::uint8_t*>(source.Layout().pixels)),
        stride_(source.Stride()),
        width_(source.Width()),
        target_(target),
        targetWidth_(target.width()),
        targetHeight_(target.height()),
        columnSums_(columnSums),
        edges_(boundaries(width_, targetWidth_)),
        rows_(coverages(source.Height(), targetHeight_)),
        stripPixels_(std::min(width_, kStripPixels)),
        sums_(static_cast<std::size_t>(stripPixels_ * Format::kBytes) + Shrinker::kLanes),
        shrinker_(edges_, stripPixels_,
                  PixelMaker(static_cast<std::uint64_t>(targetWidth_), static_cast<double>(width_) * static_cast<double>(source.Height()))) {}

  // Each target row is the source rows it covers (see Coverage), added up down each column with
  // their weights, then shrunk to the target's width; a strip of columns at a time, so that each
  // source byte is read once per target row that covers it. A target row that covers the same
  // source rows as the one below it (a picture stretched to more rows than it has) is a copy of it.
  // Rows go from the bottom up: a loader that has just written the picture from the top down (as
  // JPEG decoding does) leaves its last rows in the cache. While a strip's sums are shrunk, the
  // rows of the next strip are fetched.
  void run() noexcept {
    for (int k = targetHeight_ - 1; k >= 0; --k) {
      auto* out = reinterpret_cast<QRgb*>(target_.scanLine(k));
      const Coverage& span = rows_[static_cast<std::size_t>(k)];
      if (k + 1 < targetHeight_ && span == rows_[static_cast<std::size_t>(k) + 1]) {
        const auto* below = reinterpret_cast<const QRgb*>(target_.constScanLine(k + 1));
        std::copy(below, below + targetWidth_, out);
        continue;
      }
      const RowBand band = bandOf(span);
      shrinker_.start(out);
      for (std::int64_t x = 0; x < width_; x += stripPixels_) {
        const std::int64_t count = std::min(stripPixels_, width_ - x);
        columnSums_(band.from(static_cast<std::size_t>(x * Format::kBytes)), static_cast<std::size_t>(count * Format::kBytes),
                    sums_.data());
        BandFetch fetch = nextFetch(k, x + count);
        shrinker_.take(sums_.data(), x, count, fetch);
      }
      shrinker_.finish();
    }
  }

 private:
  using Shrinker = RowShrinker<Format, Sum, PixelMaker>;

  // The strip of source rows read after the one of target row k that ends at pixel end: the next
  // strip of the same rows, or the first of the target row above (none when that is a copy).
  BandFetch nextFetch(int k, std::int64_t end) const noexcept {
    if (end < width_) {
      const std::int64_t count = std::min(stripPixels_, width_ - end);
      return {bandOf(rows_[static_cast<std::size_t>(k)]).from(static_cast<std::size_t>(end * Format::kBytes)),
              static_cast<std::size_t>(count * Format::kBytes)};
    }
    if (k == 0 || rows_[static_cast<std::size_t>(k) - 1] == rows_[static_cast<std::size_t>(k)]) return {};
    return {bandOf(rows_[static_cast<std::size_t>(k) - 1]), static_cast<std::size_t>(stripPixels_ * Format::kBytes)};
  }

  RowBand bandOf(const Coverage& span) const noexcept {
    RowBand band;
    band.head = pixels_ + span.first * static_cast<std::int64_t>(stride_);
    band.stride = stride_;
    band.innerRows = span.inner;
    band.headWeight = static_cast<std::uint32_t>(span.headWeight);
    band.innerWeight = static_cast<std::uint32_t>(targetHeight_);
    band.tailWeight = static_cast<std::uint32_t>(span.tailWeight);
    return band;
  }

  const std::uint8_t* pixels_;
  std::ptrdiff_t stride_;
  std::int64_t width_;
  QImage& target_;
  int targetWidth_;
  int targetHeight_;
  ColumnSums<Sum> columnSums_;
  std::vector<Boundary> edges_;
  std::vector<Coverage> rows_;
  std::int64_t stripPixels_;
  std::vector<Sum> sums_;  // of the strip's bytes, and lanes past them that the shrinker reads
  Shrinker shrinker_;
};

template <typename Format, typename Sum, typename PixelMaker>
void stretchWith(const TBitmap& source, QImage& target, ColumnSums<Sum> columnSums) {
  AreaStretch<Format, Sum, PixelMaker>(source, target, columnSums).run();
}

template <typename Format>
void stretchAs(const TBitmap& source, QImage& target, StretchKernels kernels) {
  if (!sumsFit32Bits(source.Width(), source.Height(), target.width(), target.height())) {
    // Pictures taller than about 16 million rows: sums that need 64 bits, which the vector
    // kernels do not have.
    using Wide = std::uint64_t;
    return stretchWith<Format, Wide, PlainPixelMaker<Format, Wide>>(source, target, sumColumnsPortable<Wide>);
  }
#if TALLY_X86_KERNELS
  if (kernels != StretchKernels::portable) {
    return stretchWith<Format, std::uint32_t, Sse2PixelMaker<Format>>(source, target, columnSumsWith(kernels));
  }
#endif
  stretchWith<Format, std::uint32_t, PlainPixelMaker<Format, std::uint32_t>>(source, target, columnSumsWith(kernels));
}

}  // namespace

std::vector<StretchKernels> runnableStretchKernels() {
  std::vector<StretchKernels> kernels{StretchKernels::portable};
#if TALLY_X86_KERNELS
  kernels.push_back(StretchKernels::sse2);
  if (processorHasAvx2()) kernels.push_back(StretchKernels::avx2);
#endif
  return kernels;
}

const char* kernelsName(StretchKernels kernels) noexcept {
  switch (kernels) {
    case StretchKernels::portable: return "portable";
    case StretchKernels::sse2: return "SSE2";
    case StretchKernels::avx2: return "AVX2";
  }
  return "?";
}

void stretchByAreaAverage(const TBitmap& source, QImage& target, StretchKernels kernels) {
  if (source.Width() <= 0 || source.Height() <= 0 || target.isNull()) return;
  Q_ASSERT(target.format() == QImage::Format_RGB32);
  // Where red, green and blue sit in each format's pixel (little-endian byte order).
  switch (source.PixelFormat()) {
    case pfRGBX32: return stretchAs<StoredFormat<4, 0, 1, 2>>(source, target, kernels);
    case pfBGRX32: return stretchAs<StoredFormat<4, 2, 1, 0>>(source, target, kernels);
    case pfRGB24: return stretchAs<StoredFormat<3, 0, 1, 2>>(source, target, kernels);
    case pfBGR24: return stretchAs<StoredFormat<3, 2, 1, 0>>(source, target, kernels);
    case pfGrey8: return stretchAs<StoredFormat<1, 0, 0, 0>>(source, target, kernels);
  }
}

void stretchByAreaAverage(const TBitmap& source, QImage& target) {
  stretchByAreaAverage(source, target, fastestStretchKernels());
}

}  // namespace tallyglass
