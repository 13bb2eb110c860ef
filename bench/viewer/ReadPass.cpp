// SPDX-License-Identifier: Apache-2.0
#include "ReadPass.h"

namespace tallybench {

// Sums front to back into one running total; a zero count returns 0 without dereferencing words.
std::uint64_t sumWords(const std::uint64_t* words, std::size_t count) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += words[i];
  return sum;
}

}  // namespace tallybench
