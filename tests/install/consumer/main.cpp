// SPDX-License-Identifier: Apache-2.0
// A program outside the project: paints the symbol *OK* and reads it back through the library.
#include <Tallyread.h>

#include <cstdio>
#include <cstring>

int main() {
  // Bar, space, bar, ... of '*', 'O', 'K', '*': '4' is a wide element, '1' a narrow one.
  const char* const patterns[] = {"141141411", "411141141", "411111144", "141141411"};
  TBitmap bitmap;
  bitmap.SetSize(160, 20);  // white
  int x = 10;
  for (const char* pattern : patterns) {
    for (int element = 0; element < 9; ++element) {
      const int width = pattern[element] == '4' ? 6 : 2;
      for (int y = 0; element % 2 == 0 && y < bitmap.Height(); ++y) {
        for (int dx = 0; dx < width; ++dx) bitmap.Canvas().SetPixel(x + dx, y, clBlack);
      }
      x += width;
    }
    x += 2;  // the gap between characters
  }
  const char* text = getImage39Code(&bitmap);
  std::printf("decoded: \"%s\"\n", text);
  return std::strcmp(text, "OK") == 0 ? 0 : 1;
}
