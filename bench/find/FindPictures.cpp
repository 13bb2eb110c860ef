// SPDX-License-Identifier: Apache-2.0
#include "FindPictures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include "PnmReader.h"
#include "ScratchFolder.h"

// Pictures come by two routes. A generated page starts as a list of arguments: generatedFile runs
// the script as a child process, remembers the file written and hands on its path, to be read as
// pixels, matched with its truth file or passed on as it is. The worst cases are computed in
// memory from a random engine seeded afresh on each call, so the same kind and size give the same
// pixels. The scratch folder and the record of files made are statics shared by all generated
// pages, so those calls may come in any order.
extern char** environ;

namespace tallybench {

namespace {

tallytest::ScratchFolder& scratch() {
  static tallytest::ScratchFolder folder;
  return folder;
}

// The file the generator writes for these arguments in this format, made once.
std::string generatedFile(const std::vector<std::string>& arguments, const std::string& format) {
  // The format is part of the key, so one page asked for as pgm and as jpeg takes two runs, in two
  // folders.
  static std::map<std::vector<std::string>, std::string> made;
  std::vector<std::string> key = arguments;
  key.push_back(format);
  if (const auto found = made.find(key); found != made.end()) return found->second;
  // The number of entries names the folder: page-0, then page-1. It grows only after a run
  // succeeds, and nothing is ever erased, so two entries can't share a folder.
  const std::filesystem::path folder = scratch().path() / ("page-" + std::to_string(made.size()));
  std::vector<std::string> command{TALLY_PYTHON, TALLY_PAGE_SCRIPTS "/make_pages.py", folder.string(), "--count", "1",
                                   "--jobs", "1", "--format", format};
  command.insert(command.end(), arguments.begin(), arguments.end());
  if (runQuietly(command) != 0) throw std::runtime_error("the page generator failed: " TALLY_PAGE_SCRIPTS "/make_pages.py");
  // With a count of 1 the file is page-0001; only for jpeg does the ending differ from the
  // format's name.
  const std::string file = (folder / ("page-0001." + std::string(format == "jpeg" ? "jpg" : format))).string();
  made.emplace(key, file);
  return file;
}

class Noise {
 public:
  explicit Noise(std::uint32_t seed) : engine_(seed) {}
  // A value from 0 to limit - 1; limit must be above 0, as it is the divisor. The remainder is
  // taken directly because the standard fixes the output of mt19937 but not that of its
  // distributions.
  int below(int limit) { return static_cast<int>(engine_() % static_cast<std::uint32_t>(limit)); }
  // Shifts value by -spread to +spread and clamps to a byte: 40 with a spread of 20 gives 20 to
  // 60.
  std::uint8_t grey(int value, int spread) {
    return static_cast<std::uint8_t>(std::clamp(value + below(2 * spread + 1) - spread, 0, 255));
  }

 private:
  std::mt19937 engine_;
};

// Widths of random narrow (2 or 3 pixels) and wide (2 to 3 times as wide) elements filling length.
std::vector<int> randomElements(Noise& noise, int length) {
  std::vector<int> widths;
  for (int filled = 0; filled < length;) {
    const int narrow = 2 + noise.below(2);
    // One element in three is wide on average: 4 or 6 pixels from a narrow 2, 6 or 9 from a narrow
    // 3. The last may run past length, and darkPlaces cuts it off.
    const int width = noise.below(3) == 0 ? narrow * (2 + noise.below(2)) : narrow;
    widths.push_back(width);
    filled += width;
  }
  return widths;
}

// Whether each of `length` places is dark, for elements alternating dark and light.
std::vector<bool> darkPlaces(const std::vector<int>& widths, int length) {
  std::vector<bool> dark;
  // Even elements are dark, so a row starts with a bar: widths 2, 3 and length 4 give dark, dark,
  // light, light.
  for (std::size_t i = 0; i < widths.size(); ++i) dark.insert(dark.end(), static_cast<std::size_t>(widths[i]), i % 2 == 0);
  dark.resize(static_cast<std::size_t>(length));
  return dark;
}

constexpr int kBandHeight = 400;
// With the noise spread, bars lie in 20 to 60 and spaces in 190 to 230, so the two never overlap.
constexpr int kBarGrey = 40;
constexpr int kSpaceGrey = 210;
constexpr int kNoiseSpread = 20;

}  // namespace

int runQuietly(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // posix_spawnp wants pointers to non-const char. They point into the caller's strings, which
  // outlive the call, and a null pointer must end the list.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // A wait interrupted by a signal fails with the child still running, so it is started again.
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

GreyPicture generatedPage(const std::vector<std::string>& arguments) {
  const tallytest::Pnm pnm = tallytest::readPnm(generatedFile(arguments, "pgm"));
  if (pnm.channels != 1) throw std::runtime_error("the page generator wrote no grey picture");
  return {pnm.width, pnm.height, pnm.samples};
}

int symbolsOnGeneratedPage(const std::vector<std::string>& arguments) {
  // Uses the same entry as generatedPage, so the count belongs to the very picture that was read,
  // without a second run.
  const std::string picture = generatedFile(arguments, "pgm");
  std::ifstream file(picture.substr(0, picture.size() - 3) + "json");
  std::stringstream text;
  text << file.rdbuf();
  // Each symbol has one "text" between "symbols" and "others".
  const std::string truth = text.str();
  const std::size_t end = truth.find("\"others\"");
  int count = 0;
  // A missing "others" leaves end at npos, and the search then runs to the end of the text; a
  // missing file or "symbols" gives 0.
  for (std::size_t at = truth.find("\"text\"", truth.find("\"symbols\"")); at < end; at = truth.find("\"text\"", at + 1)) {
    ++count;
  }
  return count;
}

std::string generatedJpegFile(const std::vector<std::string>& arguments) { return generatedFile(arguments, "jpeg"); }

// Fixed seeds and page numbers, so that every run reads the same pages. No other symbologies,
// so that the pages do not depend on whether zint is installed.
std::vector<std::string> a4PageWithTwoSymbols() {
  return {"--seed", "15", "--dpi", "300", "--symbols", "2", "--others", "none", "--clean", "--mix",
          "text=1,caption=1,skew=1,light=1,noise=1,blur=1", "--skew", "2", "--turns", "0"};
}
std::vector<std::string> blankPage() {
  return {"--seed", "15", "--dpi", "300", "--symbols", "0", "--clean", "--mix", "light=1,noise=1"};
}
std::vector<std::string> pageOfText() {
  return {"--seed", "15", "--dpi", "300", "--symbols", "0", "--others", "none", "--blocks", "8", "--clean", "--mix",
          "text=1,light=1,noise=1"};
}
std::vector<std::string> photoOfLabel() {
  return {"--seed", "15", "--layout", "label", "--size", "4000x3000", "--clean", "--mix",
          "skew=1,light=1,noise=1", "--turns", "0"};
}
std::vector<std::string> tileOfOneMegapixel() {
  return {"--seed", "15", "--dpi", "300", "--size", "1000x1000", "--symbols", "1", "--length", "6,12", "--others",
          "none", "--blocks", "1,2", "--clean", "--mix", "text=1,light=1,noise=1", "--turns", "0"};
}

GreyPicture tiled(const GreyPicture& tile, int across, int down) {
  GreyPicture picture{tile.width * across, tile.height * down, {}};
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    // The remainder picks the tile's row, so row 1002 of a picture made from a tile 1000 high
    // copies row 2.
    const std::uint8_t* from = tile.pixels.data() + static_cast<std::size_t>(y % tile.height) * tile.width;
    std::uint8_t* to = picture.pixels.data() + static_cast<std::size_t>(y) * picture.width;
    for (int x = 0; x < across; ++x) std::copy(from, from + tile.width, to + static_cast<std::ptrdiff_t>(x) * tile.width);
  }
  return picture;
}

const char* worstCaseName(WorstCase kind) {
  switch (kind) {
    case WorstCase::StripesAcrossRows: return "stripes across every row";
    case WorstCase::StripeBands: return "bands of stripes at 0 and 90 degrees";
    case WorstCase::UniformNoise: return "uniform noise";
    case WorstCase::Checkerboard1: return "checkerboard of 1 pixel";
    case WorstCase::Checkerboard2: return "checkerboard of 2 pixels";
  }
  return "";
}

GreyPicture worstCasePicture(WorstCase kind, int width, int height) {
  GreyPicture picture{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
  Noise noise(39);
  const auto at = [&](int x, int y) -> std::uint8_t& {
    return picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  };
  switch (kind) {
    case WorstCase::StripesAcrossRows:
    case WorstCase::StripeBands: {
      const bool bands = kind == WorstCase::StripeBands;
      // Plain stripes take one step as high as the picture. Bands take steps of 400: a height of
      // 1000 gives an upright band, a lying one from 400, and an upright one of 200 rows.
      for (int top = 0; top < height; top += bands ? kBandHeight : height) {
        const int bottom = std::min(height, top + (bands ? kBandHeight : height));
        const bool lying = bands && (top / kBandHeight) % 2 == 1;
        const int length = lying ? bottom - top : width;
        // Element widths are drawn once per band, along x when upright and along y when lying, so
        // the bars run straight while the noise differs at each pixel.
        const std::vector<bool> dark = darkPlaces(randomElements(noise, length), length);
        for (int y = top; y < bottom; ++y) {
          for (int x = 0; x < width; ++x) {
            const bool isDark = dark[static_cast<std::size_t>(lying ? y - top : x)];
            at(x, y) = noise.grey(isDark ? kBarGrey : kSpaceGrey, kNoiseSpread);
          }
        }
      }
      break;
    }
    case WorstCase::UniformNoise:
      for (std::uint8_t& pixel : picture.pixels) pixel = static_cast<std::uint8_t>(noise.below(256));
      break;
    case WorstCase::Checkerboard1:
    case WorstCase::Checkerboard2: {
      const int cell = kind == WorstCase::Checkerboard1 ? 1 : 2;
      for (int y = 0; y < height; ++y) {
        // Whole cells alternate from black at the top left: with cells of 2, x = 0 and 1 in row 0
        // are 0, and x = 2 and 3 are 255.
        for (int x = 0; x < width; ++x) at(x, y) = ((x / cell + y / cell) % 2 == 0) ? 0 : 255;
      }
      break;
    }
  }
  return picture;
}

}  // namespace tallybench
