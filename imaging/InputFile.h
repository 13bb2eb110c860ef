// SPDX-License-Identifier: Apache-2.0
// A picture file opened for reading. Only regular files qualify: a named pipe, a device, a socket
// or a folder is refused at once, so that loading can neither block nor run on without end.
#ifndef TALLY_IMAGING_INPUT_FILE_H
#define TALLY_IMAGING_INPUT_FILE_H

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tallyimaging {

class InputFile {
 public:
  // Opens fileName without blocking and checks what was opened, not the name. Throws EFOpenError
  // when it cannot be opened or is not a regular file.
  explicit InputFile(const std::string& fileName);
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Name() const noexcept { return name_; }
  // The size the file had when it was opened.
  std::uint64_t Size() const noexcept { return size_; }

  // Reads into buffer from offset on; fewer bytes only where the file ends. -1 on a read error.
  // Never moves a shared file position, so reads may come in any order.
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const noexcept;
  // The same into several buffers, filled in turn from consecutive bytes of the file.
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<iovec> buffers) const noexcept;

 private:
  int descriptor_ = -1;
  std::string name_;
  std::uint64_t size_ = 0;
};

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_INPUT_FILE_H
