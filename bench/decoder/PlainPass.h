// SPDX-License-Identifier: Apache-2.0
// The reference the decoder's worst case is measured against: the simplest loop over the same
// bytes, in a source file of its own that is compiled at -O3.
#ifndef TALLY_BENCH_PLAIN_PASS_H
#define TALLY_BENCH_PLAIN_PASS_H

#include <cstddef>
#include <cstdint>

namespace tallybench {

// The three channel bytes of each of `count` 32-bit pixels added up (red, green and blue in the
// low three bytes, in either order).
std::uint64_t sumChannels32(const std::uint32_t* pixels, std::size_t count);

// `count` bytes added up: every channel of 24-bit and grey pixels.
std::uint64_t sumBytes(const std::uint8_t* bytes, std::size_t count);

}  // namespace tallybench

#endif  // TALLY_BENCH_PLAIN_PASS_H
