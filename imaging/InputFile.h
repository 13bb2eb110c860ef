// SPDX-License-Identifier: Apache-2.0
// A picture file opened for reading: a regular file on disk, or bytes already in memory (standard
// input, read whole). Only regular files qualify on disk: a named pipe, a device, a socket or a
// folder is refused at once, so that loading can neither block nor run on without end. Every
// loader reads both forms through the same calls.
#ifndef TALLY_IMAGING_INPUT_FILE_H
#define TALLY_IMAGING_INPUT_FILE_H

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "GraphicsErrors.h"

namespace tallyimaging {

// Standard input held more bytes than a loader agrees to take into memory.
class EInputTooLarge : public Exception {
 public:
  explicit EInputTooLarge(std::uint64_t limit)
      : Exception("standard input holds more than " + std::to_string(limit) +
                  " bytes, the limit for a picture read into memory") {}
};

class InputFile {
 public:
  // Opens fileName without blocking and checks what was opened, not the name. Throws EFOpenError
  // when it cannot be opened or is not a regular file.
  explicit InputFile(const std::string& fileName);
  // Bytes in memory, read under name (which messages use) as a file of these bytes would be.
  InputFile(std::string name, std::vector<std::uint8_t> bytes);
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Reads everything from descriptor (standard input: a pipe, a terminal, a file) into memory, in
  // pieces, so that no byte is copied twice. After each piece, grew(total bytes so far) is called
  // when given (it may wait, for a shared memory budget). Throws EInputTooLarge beyond maxBytes,
  // and EFOpenError naming name for a read error.
  static InputFile ReadWhole(int descriptor, std::string name, std::uint64_t maxBytes,
                             const std::function<void(std::uint64_t)>& grew = {});

  const std::string& Name() const noexcept { return name_; }
  // The size the file had when it was opened.
  std::uint64_t Size() const noexcept { return size_; }
  // Whether the bytes are in memory.
  bool InMemory() const noexcept { return descriptor_ == -1; }

  // Reads into buffer from offset on; fewer bytes only where the file ends. -1 on a read error.
  // Never moves a shared file position, so reads may come in any order.
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const noexcept;
  // The same into several buffers, filled in turn from consecutive bytes of the file.
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<iovec> buffers) const noexcept;

 private:
  InputFile(std::string name, std::vector<std::vector<std::uint8_t>> pieces);
  std::size_t copyFromMemory(std::uint64_t offset, std::uint8_t* out, std::size_t count) const noexcept;

  int descriptor_ = -1;
  std::string name_;
  std::uint64_t size_ = 0;
  // The memory form: consecutive pieces of the file, and where each starts.
  std::vector<std::vector<std::uint8_t>> pieces_;
  std::vector<std::uint64_t> pieceStarts_;
};

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_INPUT_FILE_H
