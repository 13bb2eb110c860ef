// SPDX-License-Identifier: Apache-2.0
/* The symbol "*OK*" as runs of light and dark pixels, for the caller programs here, which paint it
 * into buffers of their own without any help from the project. */
#ifndef TALLY_TESTS_SYMBOL_ROWS_H
#define TALLY_TESTS_SYMBOL_ROWS_H

/* Bar, space, bar, ... of '*', 'O', 'K', '*': '4' is a wide element, '1' a narrow one. */
static const char* const kSymbolPatterns[] = {"141141411", "411141141", "411111144", "141141411"};
enum { kSymbolWidth = 160, kSymbolHeight = 20, kQuietZone = 10, kNarrow = 2, kWide = 6, kGap = 2 };

/* Whether column x of the painted symbol is dark. */
static int symbolIsDarkAt(int x) {
  int at = kQuietZone;
  unsigned character;
  for (character = 0; character < sizeof kSymbolPatterns / sizeof kSymbolPatterns[0]; ++character) {
    int element;
    for (element = 0; element < 9; ++element) {
      const int width = kSymbolPatterns[character][element] == '4' ? kWide : kNarrow;
      if (x >= at && x < at + width) return element % 2 == 0;
      at += width;
    }
    at += kGap;
  }
  return 0;
}

#endif /* TALLY_TESTS_SYMBOL_ROWS_H */
