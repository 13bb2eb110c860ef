// SPDX-License-Identifier: Apache-2.0
// JPEG files put together marker by marker, for the loader's limits: any frame size, any list of
// scans, and as many data bytes in each scan as a case needs. Every table has one code, of one
// bit, so zero bytes of data are valid: each block decodes as blank (DC difference 0, then end
// of block). Scans with fewer bytes than their blocks need run into the next marker, which
// libjpeg takes as a warning and decodes as blank too.
#ifndef TALLY_TESTS_HAND_MADE_JPEG_H
#define TALLY_TESTS_HAND_MADE_JPEG_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tallytest {

struct HandMadeComponent {
  int horizontalSampling = 1;
  int verticalSampling = 1;
};

struct HandMadeFrame {
  int width = 8;
  int height = 8;
  bool progressive = true;
  std::vector<HandMadeComponent> components{HandMadeComponent{}};
};

struct HandMadeScan {
  std::vector<int> components;  // 0-based indices into the frame's components
  int firstCoefficient = 0;     // spectral selection
  int lastCoefficient = 0;
  std::size_t dataBytes = 0;    // zero bytes of entropy-coded data
};

// A DC scan over the given components, then one AC scan over all 63 coefficients per entry of acScans.
inline std::vector<HandMadeScan> dcThenAcScans(std::vector<int> dcComponents, const std::vector<int>& acScans,
                                               std::size_t dataBytesEach = 0) {
  std::vector<HandMadeScan> scans{{std::move(dcComponents), 0, 0, dataBytesEach}};
  for (const int component : acScans) scans.push_back({{component}, 1, 63, dataBytesEach});
  return scans;
}

namespace handmade_detail {

inline void putMarker(std::vector<std::uint8_t>& file, std::uint8_t code, const std::vector<std::uint8_t>& body) {
  const std::size_t length = body.size() + 2;
  file.insert(file.end(), {0xFF, code, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  file.insert(file.end(), body.begin(), body.end());
}

// One Huffman table of class 0 (DC) or 1 (AC) whose only code, one bit long, stands for symbol 0.
inline std::vector<std::uint8_t> oneCodeTable(std::uint8_t tableClass) {
  std::vector<std::uint8_t> body{static_cast<std::uint8_t>(tableClass << 4), 1};
  body.resize(body.size() + 15, 0);  // no codes of 2 to 16 bits
  body.push_back(0);                 // the symbol
  return body;
}

}  // namespace handmade_detail

inline std::vector<std::uint8_t> handMadeJpeg(const HandMadeFrame& frame, const std::vector<HandMadeScan>& scans) {
  using handmade_detail::putMarker;
  std::vector<std::uint8_t> file{0xFF, 0xD8};
  std::vector<std::uint8_t> quantisation{0};  // table 0, 8-bit entries, all 1
  quantisation.resize(65, 1);
  putMarker(file, 0xDB, quantisation);

  std::vector<std::uint8_t> frameHeader{8, static_cast<std::uint8_t>(frame.height >> 8),
                                        static_cast<std::uint8_t>(frame.height), static_cast<std::uint8_t>(frame.width >> 8),
                                        static_cast<std::uint8_t>(frame.width),
                                        static_cast<std::uint8_t>(frame.components.size())};
  for (std::size_t c = 0; c < frame.components.size(); ++c) {
    const HandMadeComponent& component = frame.components[c];
    frameHeader.insert(frameHeader.end(), {static_cast<std::uint8_t>(c + 1),
                                           static_cast<std::uint8_t>(component.horizontalSampling << 4 |
                                                                     component.verticalSampling),
                                           0});
  }
  putMarker(file, frame.progressive ? 0xC2 : 0xC0, frameHeader);
  putMarker(file, 0xC4, handmade_detail::oneCodeTable(0));
  putMarker(file, 0xC4, handmade_detail::oneCodeTable(1));

  for (const HandMadeScan& scan : scans) {
    std::vector<std::uint8_t> scanHeader{static_cast<std::uint8_t>(scan.components.size())};
    for (const int component : scan.components) scanHeader.insert(scanHeader.end(), {static_cast<std::uint8_t>(component + 1), 0});
    scanHeader.insert(scanHeader.end(), {static_cast<std::uint8_t>(scan.firstCoefficient),
                                         static_cast<std::uint8_t>(scan.lastCoefficient), 0});
    putMarker(file, 0xDA, scanHeader);
    file.resize(file.size() + scan.dataBytes, 0);
  }
  file.insert(file.end(), {0xFF, 0xD9});
  return file;
}

}  // namespace tallytest

#endif  // TALLY_TESTS_HAND_MADE_JPEG_H
