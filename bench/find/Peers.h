// SPDX-License-Identifier: Apache-2.0
// The peers the finding function is measured against, on the same grey pictures: ZBar's image
// scanner with only Code 39 enabled, and zxing-cpp's ReadBarcodes with Code 39, trying harder and
// turning the picture. Each is built only where its development package is installed
// (TALLY_WITH_ZBAR, TALLY_WITH_ZXING).
#ifndef TALLY_BENCH_FIND_PEERS_H
#define TALLY_BENCH_FIND_PEERS_H

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FindPictures.h"

namespace tallybench {

// One scanner for every call, as a program that reads many pictures keeps one.
class ZbarReader {
 public:
  ZbarReader();
  ~ZbarReader();
  ZbarReader(const ZbarReader&) = delete;
  ZbarReader& operator=(const ZbarReader&) = delete;

  // The Code 39 symbols found.
  int read(const GreyPicture& picture) const;

 private:
  struct Scanner;
  std::unique_ptr<Scanner> scanner_;
};

// The Code 39 symbols zxing-cpp finds.
int zxingRead(const GreyPicture& picture);

// What a read gave when run in a forked child: its count, or how the child died (zxing-cpp 1.4
// ends the process on a failed assertion on many pictures).
struct ChildOutcome {
  std::optional<int> found;
  std::string death;
};
ChildOutcome readInChild(const std::function<int()>& read);

}  // namespace tallybench

#endif  // TALLY_BENCH_FIND_PEERS_H
