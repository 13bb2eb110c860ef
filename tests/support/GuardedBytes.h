// SPDX-License-Identifier: Apache-2.0
// Memory that runs right up to a page nothing may touch, so that a read one byte past the end (or,
// placed the other way, one byte before the start) faults at once.
#ifndef TALLY_TESTS_GUARDED_BYTES_H
#define TALLY_TESTS_GUARDED_BYTES_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace tallytest {

class GuardedBytes {
 public:
  enum class Guard { After, Before };

  GuardedBytes(std::size_t size, Guard guard) : size_(size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t dataPages = (size + page - 1) / page;
    mappedBytes_ = (dataPages + 1) * page;
    void* mapped = mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    mapped_ = static_cast<std::uint8_t*>(mapped);
    if (guard == Guard::After) {
      mprotect(mapped_ + dataPages * page, page, PROT_NONE);
      data_ = mapped_ + dataPages * page - size;
    } else {
      mprotect(mapped_, page, PROT_NONE);
      data_ = mapped_ + page;
    }
  }
  ~GuardedBytes() { munmap(mapped_, mappedBytes_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  std::uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::size_t mappedBytes_ = 0;
  std::uint8_t* mapped_ = nullptr;
  std::uint8_t* data_ = nullptr;
};

}  // namespace tallytest

#endif  // TALLY_TESTS_GUARDED_BYTES_H
