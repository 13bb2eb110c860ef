// SPDX-License-Identifier: Apache-2.0
// Prints the layout of struct TallyreadBitmap as the compiler sees the public header, as JSON, for
// the Python module's test to compare with its ctypes structure.
#include <Tallyread.h>

#include <cstddef>
#include <cstdio>

namespace {

struct Field {
  const char* name;
  std::size_t offset;
  std::size_t size;
};

#define TALLY_FIELD(name) Field{#name, offsetof(TallyreadBitmap, name), sizeof(TallyreadBitmap::name)}
constexpr Field kFields[] = {TALLY_FIELD(size),   TALLY_FIELD(format), TALLY_FIELD(width), TALLY_FIELD(height),
                             TALLY_FIELD(stride), TALLY_FIELD(pixels), TALLY_FIELD(owned), TALLY_FIELD(reserved)};
#undef TALLY_FIELD

}  // namespace

int main() {
  std::printf("{\"size\": %zu, \"fields\": [", sizeof(TallyreadBitmap));
  const char* separator = "";
  for (const Field& field : kFields) {
    std::printf("%s[\"%s\", %zu, %zu]", separator, field.name, field.offset, field.size);
    separator = ", ";
  }
  std::printf("]}\n");
  return 0;
}
