// SPDX-License-Identifier: Apache-2.0
// The reference the display step is measured against: one read of every byte of the picture, in
// the simplest loop, in a source file of its own that is compiled at -O3.
#ifndef TALLY_BENCH_VIEWER_READ_PASS_H
#define TALLY_BENCH_VIEWER_READ_PASS_H

#include <cstddef>
#include <cstdint>

namespace tallybench {

// The count 64-bit words from words on added up (wrapping around).
std::uint64_t sumWords(const std::uint64_t* words, std::size_t count);

}  // namespace tallybench

#endif  // TALLY_BENCH_VIEWER_READ_PASS_H
