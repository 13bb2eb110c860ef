// SPDX-License-Identifier: Apache-2.0
#include "AllocationCount.h"

#include <errno.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>

// The C library's allocator under its own names, which it exports for allocators that wrap it.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<bool> counting{false};
// Signed, because freeing a block obtained before the work began can take it below zero: free 100
// old bytes, then take 60, and it stands at -40 with the peak still 0.
std::atomic<std::int64_t> held{0};
std::atomic<std::int64_t> mostHeld{0};

void gained(void* block) {
  if (block == nullptr || !counting.load(std::memory_order_relaxed)) return;
  // fetch_add returns the earlier total, so the size is added again to get the total with this
  // block.
  const std::int64_t now = held.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block))) +
                           static_cast<std::int64_t>(malloc_usable_size(block));
  std::int64_t most = mostHeld.load();
  // A failed exchange reloads most, so the loop ends once this total is stored or another thread
  // has recorded one at least as high.
  while (now > most && !mostHeld.compare_exchange_weak(most, now)) {
  }
}

// Must run while the block is still allocated, since its size is read from the block itself.
void lost(void* block) {
  if (block == nullptr || !counting.load(std::memory_order_relaxed)) return;
  held.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)));
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  void* block = __libc_malloc(size);
  gained(block);
  return block;
}

void* calloc(std::size_t count, std::size_t size) {
  void* block = __libc_calloc(count, size);
  gained(block);
  return block;
}

void* realloc(void* block, std::size_t size) {
  lost(block);
  void* moved = __libc_realloc(block, size);
  // With size 0 a null result means the block was freed, so nothing is added back.
  gained(moved != nullptr || size == 0 ? moved : block);  // a failed realloc keeps the old block
  return moved;
}

void* memalign(std::size_t alignment, std::size_t size) {
  void* block = __libc_memalign(alignment, size);
  gained(block);
  return block;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  // An alignment of 24 fails here, as 24 & 23 is 16; errors come back as the return value and
  // leave *result untouched.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *result = block;
  return 0;
}

void* valloc(std::size_t size) {
  void* block = __libc_valloc(size);
  gained(block);
  return block;
}

void* pvalloc(std::size_t size) {
  void* block = __libc_pvalloc(size);
  gained(block);
  return block;
}

void free(void* block) {
  lost(block);
  __libc_free(block);
}

}  // extern "C"

namespace tallybench {

std::size_t peakAllocatedBytes(const std::function<void()>& work) {
  held = 0;
  mostHeld = 0;
  // Switched on after both totals are zeroed, so the work's first block counts from 0.
  counting = true;
  work();
  counting = false;
  return static_cast<std::size_t>(mostHeld.load());
}

}  // namespace tallybench
