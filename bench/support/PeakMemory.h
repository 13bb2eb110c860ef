// SPDX-License-Identifier: Apache-2.0
// Peak memory of one piece of work: the growth of the process's resident set while it runs, read as
// VmHWM from /proc/self/status after resetting the mark through /proc/self/clear_refs, so that each
// measurement starts afresh.
#ifndef TALLY_BENCH_PEAK_MEMORY_H
#define TALLY_BENCH_PEAK_MEMORY_H

#include <malloc.h>

#include <fstream>
#include <string>

namespace tallybench {

inline long statusKibibytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

// Resident-set growth over one call of work, in MiB; 0 where the kernel refuses the reset. Free
// memory that malloc still holds goes back first, so that what the work allocates counts even where
// earlier work freed as much.
template <typename Work>
double peakMebibytes(Work work) {
  malloc_trim(0);
  std::ofstream resetPeak("/proc/self/clear_refs");
  if (!(resetPeak << "5" << std::flush)) return 0.0;
  const long before = statusKibibytes("VmRSS:");
  work();
  return static_cast<double>(statusKibibytes("VmHWM:") - before) / 1024.0;
}

}  // namespace tallybench

#endif  // TALLY_BENCH_PEAK_MEMORY_H
