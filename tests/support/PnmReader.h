// SPDX-License-Identifier: Apache-2.0
// Reads the reference pictures of the public suites: binary PGM (P5) and PPM (P6) files with
// 8-bit samples.
#ifndef TALLY_TESTS_PNM_READER_H
#define TALLY_TESTS_PNM_READER_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallytest {

struct Pnm {
  int width = 0;
  int height = 0;
  int channels = 0;                  // 1 for P5 (grey), 3 for P6 (red, green, blue)
  std::vector<std::uint8_t> samples;  // top row first, channels side by side

  // Sample `channel` of pixel (x, y); a grey picture has the same sample in every channel.
  std::uint8_t at(int x, int y, int channel) const {
    const std::size_t pixel = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    return samples[pixel * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channels == 3 ? channel : 0)];
  }
};

namespace pnm_detail {

// Skips whitespace and '#' comments between header fields.
inline void skipSeparators(std::istream& in) {
  for (;;) {
    const int next = in.peek();
    if (next == '#') {
      std::string comment;
      std::getline(in, comment);
    } else if (next == ' ' || next == '\n' || next == '\r' || next == '\t') {
      in.get();
    } else {
      return;
    }
  }
}

}  // namespace pnm_detail

// Throws std::runtime_error for a file that is none of them or is cut short.
inline Pnm readPnm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  Pnm pnm;
  std::string magic;
  in >> magic;
  pnm.channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
  int maxValue = 0;
  pnm_detail::skipSeparators(in);
  in >> pnm.width;
  pnm_detail::skipSeparators(in);
  in >> pnm.height;
  pnm_detail::skipSeparators(in);
  in >> maxValue;
  in.get();  // the single whitespace before the samples
  if (!in || pnm.channels == 0 || maxValue != 255) throw std::runtime_error("not an 8-bit PGM or PPM: " + path.string());
  pnm.samples.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const std::size_t expected =
      static_cast<std::size_t>(pnm.width) * static_cast<std::size_t>(pnm.height) * static_cast<std::size_t>(pnm.channels);
  if (pnm.samples.size() < expected) throw std::runtime_error("PNM cut short: " + path.string());
  pnm.samples.resize(expected);
  return pnm;
}

}  // namespace tallytest

#endif  // TALLY_TESTS_PNM_READER_H
