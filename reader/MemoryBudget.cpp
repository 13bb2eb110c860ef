// SPDX-License-Identifier: Apache-2.0
#include "MemoryBudget.h"

#include <algorithm>

namespace tallyreader {

std::uint64_t MemoryBudget::Held() const {
  const std::lock_guard lock(mutex_);
  return held_;
}

std::uint64_t MemoryBudget::MostHeld() const {
  const std::lock_guard lock(mutex_);
  return mostHeld_;
}

MemoryBudget::Share::~Share() { Hold(0); }

void MemoryBudget::Share::Hold(std::uint64_t bytes) {
  if (budget_ == nullptr) {
    held_ = bytes;
    return;
  }
  MemoryBudget& budget = *budget_;
  std::unique_lock lock(budget.mutex_);
  if (bytes > held_) {
    const std::uint64_t ticket = budget.nextTicket_++;
    budget.waiting_.insert(ticket);
    budget.heldByWaiting_ += held_;
    // A new waiter may be what lets the longest waiter go: every other holder now waits.
    budget.released_.notify_all();
    budget.released_.wait(lock, [&] {
      const std::uint64_t others = budget.held_ - held_;
      const bool othersAllWait = others == budget.heldByWaiting_ - held_;
      return others == 0 || others + bytes <= budget.capacity_ || (othersAllWait && ticket == *budget.waiting_.begin());
    });
    budget.waiting_.erase(ticket);
    budget.heldByWaiting_ -= held_;
  }
  budget.held_ = budget.held_ - held_ + bytes;
  budget.mostHeld_ = std::max(budget.mostHeld_, budget.held_);
  held_ = bytes;
  lock.unlock();
  // Room may have been made, or the longest waiter may have changed.
  budget.released_.notify_all();
}

}  // namespace tallyreader
