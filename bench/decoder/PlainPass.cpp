// SPDX-License-Identifier: Apache-2.0
#include "PlainPass.h"

namespace tallybench {

std::uint64_t sumChannels32(const std::uint32_t* pixels, std::size_t count) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // The top byte is left out of the sum: 0x01020304 adds 4 + 3 + 2 = 9. With a count of 0 the
    // result is 0.
    sum += (pixels[i] & 0xFF) + ((pixels[i] >> 8) & 0xFF) + ((pixels[i] >> 16) & 0xFF);
  }
  return sum;
}

std::uint64_t sumBytes(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

}  // namespace tallybench
