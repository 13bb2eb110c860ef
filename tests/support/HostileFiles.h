// SPDX-License-Identifier: Apache-2.0
// Files of a few hundred bytes made to cost a loader as much as they can: huge declared sizes over
// no data, scans that revisit the picture again and again, RLE streams that end at once. Each is
// put together from a valid file's tables (JPEG) or headers (BMP), so that the loader reads it as
// it reads honest files. The tests check what each gives and costs; the benchmark measures it.
#ifndef TALLY_TESTS_HOSTILE_FILES_H
#define TALLY_TESTS_HOSTILE_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tallytest {

enum class HostileType { Bmp, Jpeg };

struct HostileFile {
  std::string name;
  HostileType type;
  std::vector<std::uint8_t> bytes;
};

// The whole table, in a fixed order; the tests name the outcome of each.
std::vector<HostileFile> hostileFiles();

// A valid 16 x 16 JPEG of the test encoder taken apart for its tables, then put together again
// with the given size and with its scans, all empty, in the order and as often as scans lists
// their indices; the four indices past the file's own are sequential scans of one component each.
// restartInterval > 0 declares a restart interval of that many MCUs (whose markers never come);
// paddingBytes > 0 adds at least that many bytes of application segments before the frame, which
// libjpeg skips: what a file's size buys, bought at no cost.
enum class HostileLayout { Grey, Color, Color444, Ink, Ink444 };
std::vector<std::uint8_t> hostileJpeg(HostileLayout layout, bool progressive, bool arithmetic, int width, int height,
                                      const std::vector<int>& scans, int restartInterval = 0, std::size_t paddingBytes = 0);
// Every scan of such a file once.
std::vector<int> everyScanOf(HostileLayout layout, bool progressive, bool arithmetic);

}  // namespace tallytest

#endif  // TALLY_TESTS_HOSTILE_FILES_H
