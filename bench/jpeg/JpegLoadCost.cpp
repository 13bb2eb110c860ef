// SPDX-License-Identifier: Apache-2.0
// Prints what loading each JPEG file given costs as the loader weighs it before decoding, against
// what the file's size allows: the memory the load holds and the decoding work of its scans (in
// millions of units, about a nanosecond each on the machine of the README's figures), then
// decodes it and prints the scans libjpeg decoded and the time it took.
// Usage: jpeg_load_cost FILE...
#include <chrono>
#include <cstdio>
#include <exception>

#include "GraphicsErrors.h"
#include "InputFile.h"
#include "InputLimits.h"
#include "JpegDecompressor.h"
#include "JpegImage.h"

namespace {

double mebibytes(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }
double millions(std::uint64_t units) { return static_cast<double>(units) / 1e6; }

void report(const char* name) {
  const tallyimaging::InputFile file(name);
  const tallyimaging::LoadLimits limits;
  std::printf("%s: %llu bytes, may hold %.1f MiB and do %.0f M units\n", name, static_cast<unsigned long long>(file.Size()),
              mebibytes(limits.memoryAllowance(file.Size())), millions(limits.workAllowance(file.Size())));
  tallyimaging::jpeg::Decompressor decoder(file, limits);
  const auto started = std::chrono::steady_clock::now();
  try {
    tallyimaging::jpeg::decodeColor(decoder, nullptr);
  } catch (const std::exception& error) {
    std::printf("  refused: %s\n", error.what());
  }
  const double milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  const tallyimaging::jpeg::LoadCost cost = decoder.Cost();
  std::printf("  %d x %d, holds %.1f MiB (picture %.1f, libjpeg %.1f), %.0f M units planned, %d scans decoded in %.1f ms\n",
              decoder.ImageWidth(), decoder.ImageHeight(), mebibytes(cost.pictureMemory + cost.libjpegMemory),
              mebibytes(cost.pictureMemory), mebibytes(cost.libjpegMemory), millions(cost.plannedWork), cost.scansStarted,
              milliseconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    try {
      report(argv[i]);
    } catch (const std::exception& error) {
      std::printf("%s: %s\n", argv[i], error.what());
      status = 1;
    }
  }
  return status;
}
