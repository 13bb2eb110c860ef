// SPDX-License-Identifier: Apache-2.0
// Every bound the loaders put on what a file may make them allocate, read or do, each checked by
// one function. The errors they raise are in GraphicsErrors.h.
#ifndef TALLY_IMAGING_INPUT_LIMITS_H
#define TALLY_IMAGING_INPUT_LIMITS_H

#include <cstdint>

namespace tallyimaging {

// Most pixels a loaded picture may have (2^28, 1 GiB of pixel storage); checked before any
// pixel storage is allocated.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 28;

// Throws EImageTooLarge when width x height is more than maxPixels.
void checkPixelBudget(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels);

// ---- JPEG -----------------------------------------------------------------------------------

// The most decoding a file may ask for: its scans together may cover each block of the picture
// this many times. Progressive files as encoders write them cost at most 6 passes (greyscale, or
// RGB stored as such; 5.33 for 4:2:0 colour). A scan costs a full pass over its blocks however
// little data it holds: about 60 ms over the largest picture allowed.
inline constexpr int kMaxScanPasses = 16;

// Whether scans that decode decodedBlocks in all stay within the budget of a picture of
// pictureBlocks blocks.
constexpr bool scansWithinBudget(std::uint64_t decodedBlocks, std::uint64_t pictureBlocks) noexcept {
  return decodedBlocks <= pictureBlocks * kMaxScanPasses;
}

// A Huffman-coded file needs at least one bit for each block of its picture (the DC codes of its
// first scan), so one with less than a byte for every 64 blocks, an eighth of that, is refused
// before libjpeg allocates for the whole picture. Arithmetic coding can code a blank block in far
// less than a bit, so it is exempt.
inline constexpr std::uint64_t kMaxBlocksPerByte = 64;

// Throws EJPEGTooShort when a Huffman-coded file of fileBytes is far too short for a width x
// height picture of pictureBlocks blocks.
void checkJpegDataCoversPicture(std::uint64_t fileBytes, bool arithmeticCoded, std::uint64_t width,
                                std::uint64_t height, std::uint64_t pictureBlocks);

// Bytes read (skipped ones do not count) before the picture's size is known: tables and the
// frame header take a few kilobytes, so more is junk that libjpeg would scan for a marker.
inline constexpr std::uint64_t kMaxJpegBytesBeforePicture = std::uint64_t{1} << 20;
// The most entropy-coded data one block can take in all its scans, byte stuffing included.
inline constexpr std::uint64_t kMaxJpegBytesPerBlock = 4096;

// Bytes a file of a picture of pictureBlocks blocks may have read in all; beyond that, and the
// allowance for tables between scans, the file counts as ended.
constexpr std::uint64_t jpegReadAllowance(std::uint64_t pictureBlocks) noexcept {
  return kMaxJpegBytesBeforePicture + pictureBlocks * kMaxJpegBytesPerBlock;
}

// Bound on libjpeg's own working memory for a pixel budget: a progressive or multi-scan file
// keeps every coefficient until its last scan (2 bytes per sample, at most four full-resolution
// components), and per-row buffers need a little on top.
constexpr std::uint64_t libjpegMemoryLimit(std::uint64_t maxPixels) noexcept {
  constexpr std::uint64_t kCoefficientBytesPerPixel = 8;
  constexpr std::uint64_t kWorkingMemorySlack = std::uint64_t{16} << 20;
  constexpr std::uint64_t kLargestBudget = (UINT64_MAX - kWorkingMemorySlack) / kCoefficientBytesPerPixel;
  if (maxPixels > kLargestBudget) return UINT64_MAX;
  return maxPixels * kCoefficientBytesPerPixel + kWorkingMemorySlack;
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
