// SPDX-License-Identifier: Apache-2.0
// Prints how much of the loader's scan budget each JPEG file given uses: the blocks its scans
// decode, summed and divided by the picture's blocks, as the loader counts them.
// Usage: jpeg_scan_passes FILE...
#include <cstdio>
#include <exception>

#include "GraphicsErrors.h"
#include "InputFile.h"
#include "InputLimits.h"
#include "JpegDecompressor.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    try {
      const tallyimaging::InputFile file(argv[i]);
      tallyimaging::jpeg::Decompressor decoder(file, UINT64_MAX);
      decoder.ReadHeader();
      TBitmap bitmap;
      bitmap.SetSizeForOverwrite(decoder.ImageWidth(), decoder.ImageHeight());
      decoder.DecodeInto(bitmap);
      std::printf("%s: %d x %d, %.2f passes (limit %d)\n", argv[i], decoder.ImageWidth(), decoder.ImageHeight(),
                  decoder.ScanPasses(), tallyimaging::kMaxScanPasses);
    } catch (const std::exception& error) {
      std::printf("%s: %s\n", argv[i], error.what());
      status = 1;
    }
  }
  return status;
}
