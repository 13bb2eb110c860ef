// SPDX-License-Identifier: Apache-2.0
// Prints the layout of the public header's structs as the compiler sees them, as JSON, for the
// Python module's test to compare with its ctypes structures.
#include <Tallyread.h>

#include <cstddef>
#include <cstdio>
#include <span>

namespace {

// Turns compile-time tables of offsets and sizes into one line of JSON. Field rows are grouped in
// one array per struct, kLayouts joins each array to its struct's name and total size, and main
// walks both levels in table order. The numbers hold for the compiler and target this program is
// built with, so both sides of a comparison need the same platform.
struct Field {
  const char* name;
  std::size_t offset;
  std::size_t size;
};

// The span borrows one of the arrays below; they have static storage, so it stays valid for the
// whole run.
struct Layout {
  const char* name;
  std::size_t size;
  std::span<const Field> fields;
};

// One token gives both the printed name and the measured member, so a renamed member stops the
// build instead of printing a stale name.
#define TALLY_FIELD(type, name) Field{#name, offsetof(type, name), sizeof(type::name)}
constexpr Field kBitmapFields[] = {
    TALLY_FIELD(TallyreadBitmap, size),   TALLY_FIELD(TallyreadBitmap, format), TALLY_FIELD(TallyreadBitmap, width),
    TALLY_FIELD(TallyreadBitmap, height), TALLY_FIELD(TallyreadBitmap, stride), TALLY_FIELD(TallyreadBitmap, pixels),
    TALLY_FIELD(TallyreadBitmap, owned),  TALLY_FIELD(TallyreadBitmap, reserved)};
constexpr Field kFindOptionsFields[] = {TALLY_FIELD(TallyreadFindOptions, size),
                                        TALLY_FIELD(TallyreadFindOptions, flags)};
constexpr Field kSymbolFields[] = {
    TALLY_FIELD(TallyreadSymbol, size),     TALLY_FIELD(TallyreadSymbol, length),
    TALLY_FIELD(TallyreadSymbol, text),     TALLY_FIELD(TallyreadSymbol, orientation),
    TALLY_FIELD(TallyreadSymbol, mirrored), TALLY_FIELD(TallyreadSymbol, lines),
    TALLY_FIELD(TallyreadSymbol, reserved), TALLY_FIELD(TallyreadSymbol, corners)};
#undef TALLY_FIELD

constexpr Layout kLayouts[] = {
    {"TallyreadBitmap", sizeof(TallyreadBitmap), kBitmapFields},
    {"TallyreadFindOptions", sizeof(TallyreadFindOptions), kFindOptionsFields},
    {"TallyreadSymbol", sizeof(TallyreadSymbol), kSymbolFields},
};

}  // namespace

int main() {
  std::printf("{");
  // Empty before the first entry and a comma after it, because JSON allows no trailing comma.
  const char* layoutSeparator = "";
  for (const Layout& layout : kLayouts) {
    std::printf("%s\"%s\": {\"size\": %zu, \"fields\": [", layoutSeparator, layout.name, layout.size);
    const char* separator = "";
    for (const Field& field : layout.fields) {
      std::printf("%s[\"%s\", %zu, %zu]", separator, field.name, field.offset, field.size);
      separator = ", ";
    }
    std::printf("]}");
    layoutSeparator = ", ";
  }
  std::printf("}\n");
  return 0;
}
