// SPDX-License-Identifier: Apache-2.0
// Every bound the loaders put on what a file may make them allocate, read or do, each checked by
// one function. The errors they raise are in GraphicsErrors.h.
//
// A load's cost is tied to the size of its file: whatever a file declares, a load of N bytes holds
// at most a fixed allowance plus so much memory per byte, and does at most a fixed allowance plus
// so much decoding work per byte. Both are checked from the headers, before the memory is taken or
// the work is done.
#ifndef TALLY_IMAGING_INPUT_LIMITS_H
#define TALLY_IMAGING_INPUT_LIMITS_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace tallyimaging {

// Most pixels a loaded picture may have (2^28, 1 GiB of pixel storage); checked before any
// pixel storage is allocated.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 28;

// Throws EImageTooLarge when width x height is more than maxPixels.
void checkPixelBudget(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels);

// ---- What a file's size buys -------------------------------------------------------------------

// Memory: 160 MiB for any file, and 1 KiB more for each byte. A file of 64 KiB or less thus never
// holds more than 224 MiB, and a larger one a quarter of 4 KiB per byte on top, which leaves room
// for what a process holds besides. Honest files need far less per byte: a 12000 x 9000 photo
// holds 412 MiB and takes megabytes; a blank picture of a huge size is no picture worth reading.
inline constexpr std::uint64_t kFreeMemoryBytes = std::uint64_t{160} << 20;
inline constexpr std::uint64_t kMemoryBytesPerFileByte = 1024;

// Decoding work, in units of about a nanosecond of decoding on the machine the README's figures
// come from: 0.7 s for any file, and 0.65 s more for each MiB. What the data of a file costs to
// decode comes on top, bounded by its size alone (0.2 to 0.3 s per MiB of entropy-coded data).
inline constexpr std::uint64_t kFreeWork = 700'000'000;
inline constexpr std::uint64_t kWorkPerFileByte = 620;

// The bounds of one load. The defaults are the program's; tests and fuzzers scale them down to
// reach the limits with small inputs.
struct LoadLimits {
  std::uint64_t maxPixels = kMaxImagePixels;
  std::uint64_t freeMemoryBytes = kFreeMemoryBytes;
  std::uint64_t memoryBytesPerFileByte = kMemoryBytesPerFileByte;
  std::uint64_t freeWork = kFreeWork;
  std::uint64_t workPerFileByte = kWorkPerFileByte;

  // Saturating at UINT64_MAX.
  std::uint64_t memoryAllowance(std::uint64_t fileBytes) const noexcept;
  std::uint64_t workAllowance(std::uint64_t fileBytes) const noexcept;
};

// Throws EPictureTooLargeForFile when a width x height picture whose load holds neededBytes is
// more than a file of fileBytes is allowed.
void checkMemoryAllowance(std::uint64_t fileBytes, std::uint64_t width, std::uint64_t height,
                          std::uint64_t neededBytes, const LoadLimits& limits);

// Throws EJPEGTooMuchWork when neededWork is more than a file of fileBytes is allowed.
void checkWorkAllowance(std::uint64_t fileBytes, std::uint64_t neededWork, const LoadLimits& limits);

// ---- JPEG -----------------------------------------------------------------------------------

// What libjpeg does with each kind of scan. Sequential scans cover every coefficient at once;
// progressive ones the DC or a band of AC coefficients, first or as a refinement.
enum class JpegScanKind { Sequential, DcFirst, DcRefinement, AcFirst, AcRefinement };
inline constexpr std::size_t kJpegScanKinds = 5;

// Work for each block a scan covers, in the order of JpegScanKind, when its data holds nothing:
// the most a file can declare without paying for it in bytes. Measured on pictures of 8192 x 8192
// (far larger than the cache) as the worst of empty data, zeros and random bytes, with some room
// above. Huffman coding skips blocks once the data has run out; arithmetic coding decodes every
// block however little data there is, and an empty refinement scan after the scans before it
// makes a correction decision for every coefficient (about 270 ns a block).
inline constexpr std::array<std::uint64_t, kJpegScanKinds> kHuffmanScanWorkPerBlock{20, 20, 20, 20, 20};
inline constexpr std::array<std::uint64_t, kJpegScanKinds> kArithmeticScanWorkPerBlock{60, 80, 60, 45, 320};

// Work for each restart interval of a scan, which a file may declare as short as one MCU, with
// its markers missing: each costs a resync, and arithmetic coding starts its statistics afresh and
// decodes a whole block again (about 1.4 us for three components).
inline constexpr std::uint64_t kHuffmanRestartWork = 200;
inline constexpr std::uint64_t kArithmeticRestartWork = 2000;

constexpr std::uint64_t jpegScanWork(JpegScanKind kind, bool arithmetic, std::uint64_t blocks, std::uint64_t restarts) noexcept {
  const auto& perBlock = arithmetic ? kArithmeticScanWorkPerBlock : kHuffmanScanWorkPerBlock;
  return blocks * perBlock[static_cast<std::size_t>(kind)] + restarts * (arithmetic ? kArithmeticRestartWork : kHuffmanRestartWork);
}

// A Huffman-coded file needs at least one bit for each block of its picture (the DC codes of its
// first scan), so one with less than a byte for every 64 blocks, an eighth of that, is refused
// before anything is allocated. Arithmetic coding can code a blank block in far less than a bit:
// the memory and work allowances bound those.
inline constexpr std::uint64_t kMaxBlocksPerByte = 64;

// Throws EJPEGTooShort when a Huffman-coded file of fileBytes is far too short for a width x
// height picture of pictureBlocks blocks.
void checkJpegDataCoversPicture(std::uint64_t fileBytes, bool arithmeticCoded, std::uint64_t width,
                                std::uint64_t height, std::uint64_t pictureBlocks);

// A file of several scans keeps the whole picture's coefficients (128 bytes a block) in memory
// until its last scan; the first scan pays for touching all of it (200 to 250 ns a block).
inline constexpr std::uint64_t kJpegCoefficientBytesPerBlock = 128;
inline constexpr std::uint64_t kJpegCoefficientStoreWorkPerBlock = 300;

// The output pass: each block of the picture is dequantised and transformed back (about 10 ns),
// then each pixel is upsampled, converted and stored (about 2.8 ns to RGBX, 12 ns from four
// components, 0.8 ns to grey).
inline constexpr std::uint64_t kJpegInverseTransformWorkPerBlock = 20;
enum class JpegOutput { Rgbx, InkToRgbx, Grey };
inline constexpr std::array<std::uint64_t, 3> kJpegOutputWorkPerPixel{5, 16, 2};

constexpr std::uint64_t jpegOutputWork(JpegOutput output, std::uint64_t pixels, std::uint64_t pictureBlocks) noexcept {
  return pixels * kJpegOutputWorkPerPixel[static_cast<std::size_t>(output)] +
         pictureBlocks * kJpegInverseTransformWorkPerBlock;
}

// libjpeg's working memory beyond the coefficients: row buffers for each component, a few rows of
// the picture's width high, and its tables.
constexpr std::uint64_t libjpegRowMemory(std::uint64_t width, int components) noexcept {
  constexpr std::uint64_t kFixedBytes = std::uint64_t{2} << 20;
  constexpr std::uint64_t kBytesPerColumnAndComponent = 64;
  return kFixedBytes + width * static_cast<std::uint64_t>(components) * kBytesPerColumnAndComponent;
}

// Bytes read (skipped ones do not count) before the picture's size is known: tables and the
// frame header take a few kilobytes, so more is junk that libjpeg would scan for a marker. The
// metadata libjpeg steps over (Exif, XMP, ICC profiles, comments) is skipped, not read.
inline constexpr std::uint64_t kMaxJpegBytesBeforePicture = std::uint64_t{1} << 20;
// The most entropy-coded data one block can take in all its scans, byte stuffing included.
inline constexpr std::uint64_t kMaxJpegBytesPerBlock = 4096;

// Bytes a file of a picture of pictureBlocks blocks may have read in all; beyond that, and the
// allowance for tables between scans, the file counts as ended.
constexpr std::uint64_t jpegReadAllowance(std::uint64_t pictureBlocks) noexcept {
  return kMaxJpegBytesBeforePicture + pictureBlocks * kMaxJpegBytesPerBlock;
}

// ---- BMP ------------------------------------------------------------------------------------

// Bytes of run-length encoded data a width x height picture may have read. The costliest honest
// encoding spends 4 bytes on each pixel (a delta per pixel skipped) and 4 on each row (a delta or
// end of line), plus the end of the bitmap; commands beyond that could only repeat moves that go
// nowhere, so the stream is taken to end there.
constexpr std::uint64_t rleStreamAllowance(std::uint64_t width, std::uint64_t height) noexcept {
  return 4 * (width * height + height + 1);
}

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_INPUT_LIMITS_H
