// SPDX-License-Identifier: Apache-2.0
// A small file must never make the reader allocate in proportion to the size it declares. This
// executable replaces the global allocation functions to watch the largest single request.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "BmpReader.h"
#include "BmpWriter.h"

namespace {
std::atomic<std::size_t> largestRequest{0};
}  // namespace

void* operator new(std::size_t size) {
  std::size_t seen = largestRequest.load();
  while (size > seen && !largestRequest.compare_exchange_weak(seen, size)) {
  }
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
// Memory from the operator new above is malloc's, so free is the matching release.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using namespace tallytest;

struct HugeCase {
  const char* name;
  int bits;
  std::int32_t width;
  std::int32_t height;
  std::uint32_t compression;
};

void PrintTo(const HugeCase& c, std::ostream* out) { *out << c.name; }


// Every one fits the default pixel budget of 2^28 pixels, so only the data check stands between
// the declaration and a gigabyte of pixel storage.
const HugeCase kHugeCases[] = {
    {"TwentyFourBits", 24, 16384, 16384, 0},
    {"EightBitsTopDown", 8, 20000, -13000, 0},
    {"OneBit", 1, 16384, 16384, 0},
    {"BitFields", 32, 16000, 16000, 3},
};

class HugeDeclaration : public testing::TestWithParam<HugeCase> {};

TEST_P(HugeDeclaration, InAHundredByteFileIsRefusedWithoutAllocatingPixels) {
  const HugeCase& c = GetParam();
  BmpFields fields;
  fields.bitsPerPixel = static_cast<std::uint16_t>(c.bits);
  fields.width = c.width;
  fields.height = c.height;
  fields.compression = c.compression;
  if (c.compression == 3) fields.masks = {0xFF0000, 0xFF00, 0xFF};
  if (c.bits <= 8) fields.palette = {clBlack, clWhite};
  Bytes file = encodeBmp(fields);
  file.resize(100, 0x55);

  largestRequest = 0;
  EXPECT_THROW(tallyimaging::readBmp(file), tallyimaging::EInvalidGraphic);
  EXPECT_LT(largestRequest.load(), std::size_t{4096});
}

INSTANTIATE_TEST_SUITE_P(Sizes, HugeDeclaration, testing::ValuesIn(kHugeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
