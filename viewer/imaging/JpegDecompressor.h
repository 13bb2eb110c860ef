// One libjpeg decompression of a JPEG file held in memory, with libjpeg's fatal errors turned
// into exceptions. Internal to the imaging library.
#ifndef TALLYGLASS_JPEG_DECOMPRESSOR_H
#define TALLYGLASS_JPEG_DECOMPRESSOR_H

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "Tallyread.h"

namespace tallyglass::jpeg {

// No real encoder writes anywhere near this many scans; a crafted progressive file could
// otherwise make the decoder redo the whole picture for every one of them.
inline constexpr int kMaxScans = 1000;

// What the libjpeg callbacks reach through cinfo->err: the manager libjpeg reads plus the jump
// target of the current guarded step.
struct ErrorState {
  jpeg_error_mgr manager;  // first member: libjpeg's err pointer converts back to ErrorState
  std::jmp_buf jump;
  bool guarded;       // jump is set: a guarded step is running
  bool tooManyScans;  // the progress monitor, not libjpeg, stopped the step
};

// A decompression object that owns libjpeg's state for one file. The file bytes must outlive it.
class Decompressor {
 public:
  // Sets libjpeg up to read size bytes at data, with its working memory bounded by
  // maxMemoryBytes. Throws EJPEG.
  Decompressor(const std::uint8_t* data, std::size_t size, std::uint64_t maxMemoryBytes);
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Parses the markers up to the first scan. Throws EJPEG.
  void ReadHeader();
  int ImageWidth() const noexcept { return static_cast<int>(info_.image_width); }
  int ImageHeight() const noexcept { return static_cast<int>(info_.image_height); }

  // Decodes the picture into target, which must already be ImageWidth x ImageHeight, as RGB
  // with a zero top byte. Throws EJPEG or EJPEGTooManyScans; target may then hold a partial
  // picture.
  void DecodeInto(TBitmap& target);

 private:
  // Runs step under the error guard; throws when libjpeg raised a fatal error inside it.
  void runGuarded(void (*step)(j_decompress_ptr, void*), void* context);
  void applyDecodeSettings() noexcept;

  ErrorState errors_{};
  jpeg_progress_mgr progress_{};
  jpeg_decompress_struct info_{};
};

}  // namespace tallyglass::jpeg

#endif  // TALLYGLASS_JPEG_DECOMPRESSOR_H
