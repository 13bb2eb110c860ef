// SPDX-License-Identifier: Apache-2.0
// One libjpeg decompression of a JPEG file, streamed from an open file or read from memory, with
// libjpeg's fatal errors turned into exceptions. Internal to the imaging library.
#ifndef TALLY_IMAGING_JPEG_DECOMPRESSOR_H
#define TALLY_IMAGING_JPEG_DECOMPRESSOR_H

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "InputFile.h"
#include "Tallyread.h"

namespace tallyimaging::jpeg {

// What the libjpeg callbacks reach through cinfo->err: the manager libjpeg reads plus the jump
// target of the current guarded step.
struct ErrorState {
  enum class Cause { Libjpeg, ScanBudget, ReadError };
  jpeg_error_mgr manager;  // first member: libjpeg's err pointer converts back to ErrorState
  std::jmp_buf jump;
  bool guarded;  // jump is set: a guarded step is running
  Cause cause;   // who stopped the step
  int readErrno; // errno of a failed read, for Cause::ReadError
};

// The blocks that the scans decode, counted by the progress monitor as each scan starts.
struct ScanBudget {
  jpeg_progress_mgr manager;  // first member: libjpeg's progress pointer converts back
  int countedScan;
  std::uint64_t decodedBlocks;
  std::uint64_t pictureBlocks;
};

// libjpeg's source manager over an open file: read() into one fixed buffer, with a bound on the
// bytes read (not skipped) for the picture the header declares.
struct FileSource {
  jpeg_source_mgr manager;  // first member: libjpeg's src pointer converts back
  const InputFile* file;
  std::uint64_t offset;     // the next byte of the file to read
  std::uint64_t allowance;  // bytes it may still read; after that the file counts as ended
  JOCTET* buffer;
  std::size_t bufferSize;
  bool started;  // some bytes were read
};

// A decompression object that owns libjpeg's state for one file. The file or the bytes must
// outlive it.
class Decompressor {
 public:
  // Sets libjpeg up to read size bytes at data, with its working memory bounded by
  // maxMemoryBytes. Throws EJPEG.
  Decompressor(const std::uint8_t* data, std::size_t size, std::uint64_t maxMemoryBytes);
  // The same, streaming the file from its start.
  Decompressor(const InputFile& file, std::uint64_t maxMemoryBytes);
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Parses the markers up to the first scan. Throws EJPEG, or EFOpenError for a read error.
  void ReadHeader();
  int ImageWidth() const noexcept { return static_cast<int>(info_.image_width); }
  int ImageHeight() const noexcept { return static_cast<int>(info_.image_height); }

  // Throws EJPEGTooShort when the input is far too short for the picture the header declares.
  void CheckDataCoversPicture() const;

  // Decodes the picture into target, which must already be ImageWidth x ImageHeight, as RGB
  // with a zero top byte. Throws EJPEG, EJPEGTooManyPasses or EFOpenError; target may then
  // hold a partial picture.
  void DecodeInto(TBitmap& target);

  // How often the scans started so far cover the picture's blocks, as the budget counts them.
  double ScanPasses() const noexcept;

 private:
  void setUp(std::uint64_t maxMemoryBytes, void (*attach)(j_decompress_ptr, void*), void* context);
  // Runs step under the error guard; throws when libjpeg raised a fatal error inside it.
  void runGuarded(void (*step)(j_decompress_ptr, void*), void* context);
  void applyDecodeSettings() noexcept;
  // Blocks of the whole picture, every component padded as an interleaved scan covers it.
  std::uint64_t pictureBlocks() const noexcept;

  ErrorState errors_{};
  ScanBudget budget_{};
  FileSource source_{};
  std::vector<JOCTET> sourceBuffer_;
  std::uint64_t inputBytes_ = 0;
  jpeg_decompress_struct info_{};
};

}  // namespace tallyimaging::jpeg

#endif  // TALLY_IMAGING_JPEG_DECOMPRESSOR_H
