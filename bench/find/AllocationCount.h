// SPDX-License-Identifier: Apache-2.0
// Bytes allocated on the heap during a piece of work: the benchmark replaces malloc and its
// kin with wrappers around the C library's own, which count while asked to. Everything in the
// process allocates through them, the library included.
#ifndef TALLY_BENCH_FIND_ALLOCATION_COUNT_H
#define TALLY_BENCH_FIND_ALLOCATION_COUNT_H

#include <cstddef>
#include <functional>

namespace tallybench {

// The most bytes held at once beyond what was held when the work began (blocks as the allocator
// hands them out, so a little over what was asked for).
std::size_t peakAllocatedBytes(const std::function<void()>& work);

}  // namespace tallybench

#endif  // TALLY_BENCH_FIND_ALLOCATION_COUNT_H
