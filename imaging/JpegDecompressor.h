// SPDX-License-Identifier: Apache-2.0
// One libjpeg decompression of a JPEG file, streamed from an open file or read from memory, with
// libjpeg's fatal errors turned into exceptions, and the load weighed against what the file's
// size allows before anything is allocated or decoded. Internal to the imaging library.
#ifndef TALLY_IMAGING_JPEG_DECOMPRESSOR_H
#define TALLY_IMAGING_JPEG_DECOMPRESSOR_H

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <span>
#include <vector>

#include <jpeglib.h>

#include "InputFile.h"
#include "InputLimits.h"
#include "JpegScans.h"
#include "LoadProgress.h"
#include "Picture.h"
#include "Tallyread.h"

namespace tallyimaging::jpeg {

// What the libjpeg callbacks reach through cinfo->err: the manager libjpeg reads plus the jump
// target of the current guarded step.
struct ErrorState {
  enum class Cause { Libjpeg, TooMuchWork, TooMuchBeforeFrame, ReadError, Hook };
  jpeg_error_mgr manager;  // first member: libjpeg's err pointer converts back to ErrorState
  std::jmp_buf jump;
  bool guarded;     // jump is set: a guarded step is running
  Cause cause;      // who stopped the step
  int readErrno;    // errno of a failed read, for Cause::ReadError
  bool endedEarly;  // libjpeg warned that the data ended before the picture did
};

// Called by libjpeg as it works: counts the work of each scan as it starts, against the load's
// allowance, and runs the load's progress hook.
struct WorkMonitor {
  jpeg_progress_mgr manager;  // first member: libjpeg's progress pointer converts back
  int countedScan;
  int scansStarted;
  std::uint64_t work;       // the work counted so far
  std::uint64_t allowance;  // the most the load may do
  ProgressTicker* ticker;   // null: no hook
  std::exception_ptr hookError;
};

// libjpeg's source manager over the input: a file read in pieces into one fixed buffer, or bytes
// in memory handed over in place. The bytes libjpeg reads count against an allowance; those it
// skips (segments nobody reads) do not.
struct ByteSource {
  jpeg_source_mgr manager;  // first member: libjpeg's src pointer converts back
  const InputFile* file;    // null for bytes in memory
  const std::uint8_t* memory;
  std::uint64_t size;       // of the input
  std::uint64_t offset;     // the next byte of the input to hand over
  std::uint64_t allowance;  // bytes libjpeg may still read
  bool frameKnown;          // past the header, the allowance ends the input; before it, the load
  JOCTET* buffer;
  std::size_t bufferSize;
  bool started;             // some bytes were handed over
  std::uint64_t bytesRead;  // from the input, for the load's cost
  JOCTET endMarker[2];
};

// What a decode was asked for: the colour picture the window shows, or grey for the finding path.
enum class Output { Color, Grey };

// What a load cost, for tests and tools: bytes read from the input, scans started, and the
// memory asked of libjpeg and for the picture.
struct LoadCost {
  std::uint64_t bytesRead = 0;
  int scansStarted = 0;
  std::uint64_t libjpegMemory = 0;
  std::uint64_t pictureMemory = 0;
  std::uint64_t plannedWork = 0;  // the work weighed before decoding, every scan found included
  std::uint64_t countedWork = 0;  // the work of the scans libjpeg started
};

// A decompression object that owns libjpeg's state for one file. The file or the bytes must
// outlive it.
class Decompressor {
 public:
  // Sets libjpeg up to read bytes, a whole file in memory.
  Decompressor(std::span<const std::uint8_t> bytes, const LoadLimits& limits);
  // The same, streaming the file from its start. Throws EJPEG.
  Decompressor(const InputFile& file, const LoadLimits& limits);
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Parses the markers up to the first scan. Throws EJPEG, EJPEGTooMuchBeforeFrame, or
  // EFOpenError for a read error.
  void ReadHeader();
  int ImageWidth() const noexcept { return static_cast<int>(info_.image_width); }
  int ImageHeight() const noexcept { return static_cast<int>(info_.image_height); }
  // Whether libjpeg can give the picture as grey (not for four-component ink files).
  bool CanDecodeGrey() const noexcept;

  // Weighs the decode into output against the limits before anything is allocated: the pixel
  // budget, the data a Huffman-coded picture needs, the memory the load holds, then the work of
  // every scan the input holds (found by walking it, for files of several scans). Throws
  // EImageTooLarge, EJPEGTooShort, EPictureTooLargeForFile, EJPEGTooMuchWork, or EFOpenError for
  // a read error. Returns the bytes the load will hold at
  // most: the picture and libjpeg's working memory, which libjpeg is then held to.
  std::uint64_t Plan(Output output);

  // Decode the planned picture into target, which must be ImageWidth x ImageHeight: an owned
  // bitmap as RGB with a zero top byte, or a grey picture. ticker, if any, ticks as libjpeg
  // works. Throws EJPEG, EJPEGTooMuchWork, EFOpenError, or what the ticker's hook throws;
  // target may then hold a partial picture.
  void DecodeInto(TBitmap& target, ProgressTicker* ticker);
  void DecodeInto(Picture& target, ProgressTicker* ticker);

  // libjpeg warned that the input ended before the picture did.
  bool EndedEarly() const noexcept { return errors_.endedEarly; }
  LoadCost Cost() const noexcept;

 private:
  void setUp(void (*attach)(j_decompress_ptr, void*), void* context);
  // Runs step under the error guard; throws when libjpeg raised a fatal error inside it.
  void runGuarded(void (*step)(j_decompress_ptr, void*), void* context);
  void startDecoding(Output output, int width, int height, ProgressTicker* ticker);
  // Blocks of the whole picture, every component padded as an interleaved scan covers it.
  std::uint64_t pictureBlocks() const noexcept;
  bool hasSeveralScans() const noexcept;
  // Work of the scans after the first, walked from where libjpeg stands; stops once the total
  // passes limit.
  std::uint64_t workOfLaterScans(std::uint64_t work, std::uint64_t limit);

  LoadLimits limits_;
  ErrorState errors_{};
  WorkMonitor monitor_{};
  ByteSource source_{};
  std::vector<JOCTET> sourceBuffer_;
  std::uint64_t inputBytes_ = 0;
  Output plannedOutput_ = Output::Color;
  bool planned_ = false;
  std::uint64_t plannedWork_ = 0;
  std::uint64_t libjpegMemory_ = 0;
  std::uint64_t pictureMemory_ = 0;
  std::uint64_t walkedBytes_ = 0;
  jpeg_decompress_struct info_{};
};

}  // namespace tallyimaging::jpeg

#endif  // TALLY_IMAGING_JPEG_DECOMPRESSOR_H
