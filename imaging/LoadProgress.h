// SPDX-License-Identifier: Apache-2.0
// Calls a load's progress hook from the decoding loops: they tick often (every batch of rows),
// and the hook runs only when a few milliseconds have passed since its last call, so that a
// window that handles its events there stays responsive without slowing the load.
#ifndef TALLY_IMAGING_LOAD_PROGRESS_H
#define TALLY_IMAGING_LOAD_PROGRESS_H

#include <chrono>
#include <functional>

#include "ImageLoading.h"

namespace tallyimaging {

class ProgressTicker {
 public:
  // At most one call per interval: 200 a second.
  static constexpr std::chrono::milliseconds kInterval{5};

  // events may be null, and its hook empty: every tick is then one test.
  explicit ProgressTicker(LoadEvents* events) noexcept
      : hook_(events != nullptr && events->progress ? &events->progress : nullptr), last_(now()) {}

  // Runs the hook when the interval has passed. Lets what the hook throws through.
  void tick() {
    if (hook_ == nullptr) return;
    const Clock::time_point time = now();
    if (time - last_ < kInterval) return;
    (*hook_)();
    last_ = now();  // the interval is the load's own time, however long the hook took
  }

 private:
  using Clock = std::chrono::steady_clock;
  static Clock::time_point now() noexcept { return Clock::now(); }

  const std::function<void()>* hook_;
  Clock::time_point last_;
};

}  // namespace tallyimaging

#endif  // TALLY_IMAGING_LOAD_PROGRESS_H
