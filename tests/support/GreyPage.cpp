// SPDX-License-Identifier: Apache-2.0
#include "GreyPage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

#include "Code39Dll.h"
#include "JpegEncoder.h"

namespace tallytest {

namespace {

// Draws grey test pages and then wears them down, so that a reader can be tried on worse than
// perfect pictures. Characters first become bar spans along a line, and paintBars then turns and
// places those spans on the page. Everything works on one array of grey bytes, row after row
// without padding; turned and mirrored return a new page, while the other effects change the
// pixels in place. Each effect rounds to whole greys and starts from the result of the one before,
// so the order of calls changes the page.
constexpr int kElements = 9;

tallyread::ElementKey keyOf(char character) {
  for (const auto& pattern : tallyread::code39Patterns()) {
    if (pattern.character == character) return pattern.forwardKey;
  }
  throw std::invalid_argument(std::string("no Code 39 pattern for '") + character + "'");
}

}  // namespace

// Spans start at 0 without a quiet zone, in rising order, as onBar's search needs. With narrow 2
// and ratio 3, '*' gives bars 0-2, 8-10, 12-18, 20-26 and 28-30.
std::vector<BarSpan> code39Bars(std::string_view characters, const SymbolLook& look) {
  std::vector<BarSpan> bars;
  // A gap of zero or less means one narrow element.
  const float gap = look.gap > 0 ? look.gap : look.narrow;
  float at = 0;
  for (std::size_t c = 0; c < characters.size(); ++c) {
    const tallyread::ElementKey key = keyOf(characters[c]);
    for (int slot = 1; slot <= kElements; ++slot) {
      const float width = (key & (1u << (slot - 1))) ? look.narrow * look.ratio : look.narrow;
      if (slot % 2 == 1) bars.push_back({at, at + width});
      at += width;
    }
    // No gap follows the last character, so the last bar's end is the length of the symbol, which
    // symbolLength and paintBars rely on.
    if (c + 1 < characters.size()) at += gap;
  }
  return bars;
}

namespace {

// The search finds the first bar that starts beyond the point, so only the bar before it can cover
// the point. With bars 0-2 and 8-10, 9 is on the second, while 5 lies past the end of the first. A
// bar's end is not part of it.
bool onBar(const std::vector<BarSpan>& bars, float along) {
  const auto after = std::upper_bound(bars.begin(), bars.end(), along, [](float u, const BarSpan& bar) { return u < bar.from; });
  return after != bars.begin() && along < std::prev(after)->to;
}

// Clamped before the cast, which would otherwise wrap 256 to 0 and turn white into black.
std::uint8_t clampGrey(float value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// Reaches three sigmas each way, so sigma 1 gives 7 weights. Sigma must be above 0, since it is
// divided by.
std::vector<float> gaussianKernel(float sigma) {
  const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
  float sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    kernel[static_cast<std::size_t>(i + radius)] = std::exp(-static_cast<float>(i * i) / (2 * sigma * sigma));
    sum += kernel[static_cast<std::size_t>(i + radius)];
  }
  // The weights add up to 1, so an even area keeps its grey when blurred.
  for (float& weight : kernel) weight /= sum;
  return kernel;
}

// Greyscale JPEG bytes back to pixels; a fixture that does not decode is a broken test.
std::vector<std::uint8_t> decodeGreyJpeg(const std::vector<std::uint8_t>& file, int width, int height) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  // Must come after the header is read, which sets the default, and before decompression starts,
  // which fixes the output format.
  info.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&info);
  // The rows below are written into a buffer of the caller's size, so another picture size must
  // not get that far.
  if (static_cast<int>(info.output_width) != width || static_cast<int>(info.output_height) != height) std::abort();
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // jpeg_read_scanlines moves output_scanline on, which ends the loop.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + static_cast<std::size_t>(info.output_scanline) * static_cast<std::size_t>(width);
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pixels;
}

}  // namespace

float symbolLength(std::string_view characters, const SymbolLook& look) {
  const std::vector<BarSpan> bars = code39Bars(characters, look);
  return bars.empty() ? 0 : bars.back().to;
}

GreyPage::GreyPage(int width, int height, std::uint8_t paper)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), paper) {}

TBitmap GreyPage::view() const { return TBitmap::View(pixels_.data(), width_, height_, width_, pfGrey8); }

TBitmap GreyPage::bitmap() const {
  TBitmap owned;
  // The pixels need no initial value, as the loops below write every one.
  owned.SetSizeForOverwrite(width_, height_);
  for (int y = 0; y < height_; ++y) {
    TColor* row = owned.ScanLine(y);
    for (int x = 0; x < width_; ++x) row[x] = rgbColor(at(x, y), at(x, y), at(x, y));
  }
  return owned;
}

std::vector<PagePoint> GreyPage::paintSymbol(std::string_view characters, const SymbolLook& look, PagePoint origin,
                                             float degrees, std::uint8_t ink) {
  return paintBars(code39Bars(characters, look), look.height, origin, degrees, ink);
}

std::vector<PagePoint> GreyPage::paintBars(const std::vector<BarSpan>& bars, float height, PagePoint origin,
                                           float degrees, std::uint8_t ink) {
  const float length = bars.empty() ? 0 : bars.back().to;
  const float radians = degrees * std::numbers::pi_v<float> / 180;
  const PagePoint along{std::cos(radians), std::sin(radians)};   // the reading direction
  // y grows downwards, so positive degrees turn clockwise: at 90 the symbol reads down the page
  // and its bars' tops face right.
  const PagePoint across{-std::sin(radians), std::cos(radians)};  // from the bars' tops down
  const auto point = [&](float u, float v) {
    return PagePoint{origin.x + u * along.x + v * across.x, origin.y + u * along.y + v * across.y};
  };
  // The order follows the symbol and not the page: start and end along the bars' tops, then end
  // and start along their feet. Corners may lie outside the page.
  const std::vector<PagePoint> corners{point(0, 0), point(length, 0), point(length, height), point(0, height)};
  float left = corners[0].x, right = left, top = corners[0].y, bottom = top;
  for (const PagePoint& corner : corners) {
    left = std::min(left, corner.x), right = std::max(right, corner.x);
    top = std::min(top, corner.y), bottom = std::max(bottom, corner.y);
  }
  // Each pixel takes the ink of the share of 4 x 4 points in it that lie on a bar.
  constexpr int kSamples = 4;
  // The box around the turned symbol, widened against rounding and cut to the page, so a symbol
  // may hang over an edge.
  for (int y = std::max(0, static_cast<int>(top) - 1); y < std::min(height_, static_cast<int>(bottom) + 2); ++y) {
    for (int x = std::max(0, static_cast<int>(left) - 1); x < std::min(width_, static_cast<int>(right) + 2); ++x) {
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / kSamples - origin.x;
          const float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / kSamples - origin.y;
          // Two dot products undo the turn, because along and across are perpendicular and of
          // length 1. Going from pixel back to symbol leaves no holes at any angle.
          const float u = px * along.x + py * along.y;
          const float v = px * across.x + py * across.y;
          covered += v >= 0 && v < height && onBar(bars, u);
        }
      }
      if (covered == 0) continue;
      const float share = static_cast<float>(covered) / (kSamples * kSamples);
      std::uint8_t& pixel = pixels_[index(x, y)];
      // Mixes with what is already there: 8 of 16 points on a bar with ink 0 turn 255 into 128.
      pixel = clampGrey(static_cast<float>(pixel) * (1 - share) + static_cast<float>(ink) * share);
    }
  }
  return corners;
}

// right and bottom are exclusive, and parts off the page are skipped, so callers need not clip.
void GreyPage::fill(int left, int top, int right, int bottom, std::uint8_t ink) {
  for (int y = std::max(0, top); y < std::min(height_, bottom); ++y) {
    for (int x = std::max(0, left); x < std::min(width_, right); ++x) pixels_[index(x, y)] = ink;
  }
}

void GreyPage::paintPrint(int left, int top, int length, int size, unsigned seed) {
  // The generator's numbers are fixed by the C++ standard, so a seed gives the same print
  // everywhere. One more draw in the loop would change all the letters after it.
  std::mt19937 random(seed);
  const int stroke = std::max(1, size / 8);
  // Only half of size has to fit, so a wide last letter can run past left + length.
  for (int x = left; x + size / 2 < left + length;) {
    // A letter: one or two stems, and a bowl's top and bottom or a crossbar.
    const int letter = size / 2 + static_cast<int>(random() % static_cast<unsigned>(size / 3 + 1));
    // 0 is one stem with a crossbar, 1 two bare stems, and 2 and 3 a closed bowl.
    const int kind = static_cast<int>(random() % 4);
    fill(x, top, x + stroke, top + size);
    if (kind != 0) fill(x + letter - stroke, top + size / 3, x + letter, top + size);
    if (kind != 1) fill(x, top + size / 3, x + letter, top + size / 3 + stroke);
    if (kind == 2 || kind == 3) fill(x, top + size - stroke, x + letter, top + size);
    x += letter + stroke * 2;
    if (random() % 6 == 0) x += size / 2;  // a space between words
  }
}

GreyPage GreyPage::turned(int quarterTurns) const {
  // Brings negative turns into 0 to 3 as well: -1 becomes 3.
  const int turns = ((quarterTurns % 4) + 4) % 4;
  GreyPage result = turns % 2 == 0 ? GreyPage(width_, height_) : GreyPage(height_, width_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      int toX = x, toY = y;
      // Turns are clockwise: with one, the top left pixel goes to the top right. Odd turns swap
      // width and height, hence the swapped size above.
      switch (turns) {
        case 1: toX = height_ - 1 - y, toY = x; break;
        case 2: toX = width_ - 1 - x, toY = height_ - 1 - y; break;
        case 3: toX = y, toY = width_ - 1 - x; break;
        default: break;
      }
      result.pixels_[result.index(toX, toY)] = at(x, y);
    }
  }
  return result;
}

GreyPage GreyPage::mirrored() const {
  GreyPage result(width_, height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) result.pixels_[result.index(width_ - 1 - x, y)] = at(x, y);
  }
  return result;
}

void GreyPage::setContrast(std::uint8_t paper, std::uint8_t ink) {
  // Maps 255 to paper, 0 to ink and the rest evenly between; ink may be the lighter one.
  for (std::uint8_t& pixel : pixels_) pixel = clampGrey(ink + (paper - ink) * (static_cast<float>(pixel) / 255));
}

void GreyPage::shade(float darkest) {
  const float span = static_cast<float>(width_ + height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      std::uint8_t& pixel = pixels_[index(x, y)];
      // The factor is darkest at the top left and rises along the diagonal to just under 1 at the
      // bottom right.
      pixel = clampGrey(static_cast<float>(pixel) * (darkest + (1 - darkest) * static_cast<float>(x + y) / span));
    }
  }
}

void GreyPage::blur(float sigma) {
  const std::vector<float> kernel = gaussianKernel(sigma);
  const int radius = static_cast<int>(kernel.size() / 2);
  // A Gaussian splits into a pass along rows and one along columns, far fewer products than a full
  // square. The first result stays in floats, so rounding happens once, and pixels_ is not
  // overwritten while neighbours still need it.
  std::vector<float> rows(pixels_.size());
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      float sum = 0;
      // Beyond an edge the edge pixel is repeated, so the border does not darken.
      for (int k = -radius; k <= radius; ++k) sum += kernel[static_cast<std::size_t>(k + radius)] * at(std::clamp(x + k, 0, width_ - 1), y);
      rows[index(x, y)] = sum;
    }
  }
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      float sum = 0;
      for (int k = -radius; k <= radius; ++k) {
        sum += kernel[static_cast<std::size_t>(k + radius)] * rows[index(x, std::clamp(y + k, 0, height_ - 1))];
      }
      pixels_[index(x, y)] = clampGrey(sum);
    }
  }
}

void GreyPage::addNoise(float sigma, unsigned seed) {
  std::mt19937 random(seed);
  // How the distribution turns random numbers into noise is left to the standard library, so a
  // seed repeats exactly only with the same one.
  std::normal_distribution<float> noise(0, sigma);
  for (std::uint8_t& pixel : pixels_) pixel = clampGrey(static_cast<float>(pixel) + noise(random));
}

void GreyPage::passThroughJpeg(int quality) {
  JpegOptions options;
  options.quality = quality;
  // Encodes the page and decodes it again at the same size, leaving the compression's losses in
  // the pixels.
  pixels_ = decodeGreyJpeg(encodeJpeg(width_, height_, JpegLayout::Greyscale, pixels_, options), width_, height_);
}

}  // namespace tallytest
