// SPDX-License-Identifier: Apache-2.0
// A regular file that lives in memory (memfd) and that a loader opens by name like any other, so
// that the fuzzers can feed the streaming readers thousands of inputs a second.
#ifndef TALLY_TESTS_MEMORY_FILE_H
#define TALLY_TESTS_MEMORY_FILE_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace tallytest {

class MemoryFile {
 public:
  MemoryFile() : descriptor_(::memfd_create("tally-input", MFD_CLOEXEC)) {
    if (descriptor_ == -1) std::abort();
  }
  ~MemoryFile() { ::close(descriptor_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Makes the file hold exactly these bytes.
  void Fill(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(descriptor_, 0) != 0) std::abort();
    for (std::size_t done = 0; done < size;) {
      const ssize_t written = ::pwrite(descriptor_, data + done, size - done, static_cast<off_t>(done));
      if (written <= 0) std::abort();
      done += static_cast<std::size_t>(written);
    }
  }

  std::string Name() const { return "/proc/self/fd/" + std::to_string(descriptor_); }

 private:
  int descriptor_;
};

}  // namespace tallytest

#endif  // TALLY_TESTS_MEMORY_FILE_H
