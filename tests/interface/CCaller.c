// SPDX-License-Identifier: Apache-2.0
/* A C program that fills the library's bitmap struct over buffers of its own, with padded rows,
 * and decodes them; then hands over structs that are wrong in each field and expects "". */
#include <Tallyread.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "symbol_rows.h"

static int failures = 0;

static void expect(const char* what, const TBitmap* bitmap, const char* expected) {
  const char* text = getImage39Code(bitmap);
  if (text == NULL || strcmp(text, expected) != 0) {
    fprintf(stderr, "%s: got \"%s\", expected \"%s\"\n", what, text ? text : "(null)", expected);
    ++failures;
  }
}

int main(void) {
  /* Odd strides, and padding that would read as dark bars if it were taken for pixels. */
  enum { kGreyStride = kSymbolWidth + 13, kBgrStride = 3 * kSymbolWidth + 7 };
  unsigned char* grey = calloc((size_t)kGreyStride * kSymbolHeight, 1);
  unsigned char* bgr = calloc((size_t)kBgrStride * kSymbolHeight, 1);
  unsigned char* shortLayout = malloc(24);
  TBitmap view = {sizeof(TBitmap), pfGrey8, kSymbolWidth, kSymbolHeight, kGreyStride, NULL, 0, 0};
  TBitmap wrong;
  int x, y;
  if (grey == NULL || bgr == NULL || shortLayout == NULL) return 2;
  for (y = 0; y < kSymbolHeight; ++y) {
    for (x = 0; x < kSymbolWidth; ++x) {
      const unsigned char level = symbolIsDarkAt(x) ? 0 : 255;
      grey[y * kGreyStride + x] = level;
      memset(bgr + y * kBgrStride + 3 * x, level, 3);
    }
  }

  view.pixels = grey;
  expect("grey view", &view, "OK");
  view.format = pfBGR24;
  view.stride = kBgrStride;
  view.pixels = bgr;
  expect("BGR view", &view, "OK");
  expect("null bitmap", NULL, "");

  wrong = view;
  wrong.size = sizeof(TBitmap) + 8; /* a newer layout with a field added */
  expect("larger layout", &wrong, "");
  /* An older, shorter layout: the library may read its size and nothing past its 24 bytes. */
  {
    const uint32_t size = 24;
    memcpy(shortLayout, &size, sizeof size);
    memset(shortLayout + sizeof size, 0, 24 - sizeof size);
    expect("shorter layout", (const TBitmap*)(const void*)shortLayout, "");
  }
  wrong = view;
  wrong.format = 0;
  expect("format 0", &wrong, "");
  wrong.format = pfGrey8 + 1;
  expect("unknown format", &wrong, "");
  wrong = view;
  wrong.stride = 3 * kSymbolWidth - 1;
  expect("stride shorter than a row", &wrong, "");
  wrong.stride = -kBgrStride;
  expect("negative stride", &wrong, "");
  wrong = view;
  wrong.width = -1;
  expect("negative width", &wrong, "");
  wrong = view;
  wrong.pixels = NULL;
  expect("no pixels", &wrong, "");
  wrong = view;
  wrong.height = 0;
  expect("no rows", &wrong, "");

  free(grey);
  free(bgr);
  free(shortLayout);
  if (failures == 0) printf("C caller: TallyreadBitmap is %u bytes, every case passed\n", (unsigned)sizeof(TBitmap));
  return failures == 0 ? 0 : 1;
}
