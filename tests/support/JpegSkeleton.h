// SPDX-License-Identifier: Apache-2.0
// A valid JPEG file taken apart into its headers and its scans, so that files can be put together
// again with the same tables and frame but another declared size, other scans and any amount of
// data: hostile files that libjpeg reads as it reads the file they came from.
#ifndef TALLY_TESTS_JPEG_SKELETON_H
#define TALLY_TESTS_JPEG_SKELETON_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tallytest {

struct JpegSkeleton {
  // From the start of the file to the first scan: the tables and the frame header.
  std::vector<std::uint8_t> headers;
  // For each scan, the segments between the data of the scan before and its own data, its scan
  // header last (progressive Huffman files carry a table before each scan).
  std::vector<std::vector<std::uint8_t>> scans;
};

namespace skeleton_detail {

inline std::size_t segmentEnd(const std::vector<std::uint8_t>& file, std::size_t marker) {
  if (marker + 4 > file.size()) std::abort();
  return marker + 2 + (std::size_t{file[marker + 2]} << 8 | file[marker + 3]);
}

// The next marker at or after at that is not inside entropy-coded data: stuffed zeros and restart
// markers belong to the data.
inline std::size_t nextMarker(const std::vector<std::uint8_t>& file, std::size_t at) {
  while (at + 1 < file.size()) {
    const std::uint8_t next = file[at + 1];
    if (file[at] == 0xFF && next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7)) return at;
    ++at;
  }
  std::abort();  // a valid file ends with its end marker
}

}  // namespace skeleton_detail

// Aborts on a file that is not a JPEG as libjpeg writes them: a broken fixture is a broken test.
inline JpegSkeleton skeletonOf(const std::vector<std::uint8_t>& file) {
  using namespace skeleton_detail;
  JpegSkeleton skeleton;
  std::size_t at = 2;
  std::size_t pending = 2;  // where the segments before the next scan begin
  bool first = true;
  while (at + 1 < file.size() && file[at + 1] != 0xD9) {
    const std::size_t end = segmentEnd(file, at);
    if (file[at + 1] != 0xDA) {
      at = end;
      continue;
    }
    if (first) {
      skeleton.headers.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
      pending = at;
      first = false;
    }
    skeleton.scans.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(pending),
                                file.begin() + static_cast<std::ptrdiff_t>(end));
    at = nextMarker(file, end);
    pending = at;
  }
  if (first) std::abort();
  return skeleton;
}

// The frame header's declared size changed; everything else kept.
inline void setFrameSize(JpegSkeleton& skeleton, int width, int height) {
  using namespace skeleton_detail;
  std::vector<std::uint8_t>& h = skeleton.headers;
  for (std::size_t at = 2; at + 9 <= h.size(); at = segmentEnd(h, at)) {
    const std::uint8_t code = h[at + 1];
    const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    if (!frame) continue;
    h[at + 5] = static_cast<std::uint8_t>(height >> 8);
    h[at + 6] = static_cast<std::uint8_t>(height);
    h[at + 7] = static_cast<std::uint8_t>(width >> 8);
    h[at + 8] = static_cast<std::uint8_t>(width);
    return;
  }
  std::abort();
}

// One scan of a put-together file: the skeleton's scan `scan` followed by dataBytes of zeros.
struct SkeletonScan {
  std::size_t scan = 0;
  std::size_t dataBytes = 0;
};

inline std::vector<std::uint8_t> assembleJpeg(const JpegSkeleton& skeleton, const std::vector<SkeletonScan>& scans) {
  std::vector<std::uint8_t> file = skeleton.headers;
  for (const SkeletonScan& scan : scans) {
    const std::vector<std::uint8_t>& segments = skeleton.scans.at(scan.scan);
    file.insert(file.end(), segments.begin(), segments.end());
    file.resize(file.size() + scan.dataBytes, 0);
  }
  file.insert(file.end(), {0xFF, 0xD9});
  return file;
}

// Every scan of the skeleton once, in order, each with dataBytes of data.
inline std::vector<SkeletonScan> everyScan(const JpegSkeleton& skeleton, std::size_t dataBytes = 0) {
  std::vector<SkeletonScan> scans;
  for (std::size_t i = 0; i < skeleton.scans.size(); ++i) scans.push_back({i, dataBytes});
  return scans;
}

}  // namespace tallytest

#endif  // TALLY_TESTS_JPEG_SKELETON_H
