// SPDX-License-Identifier: Apache-2.0
// One memory budget that the reader's loads share: each holds what its picture needs once its
// header is read, and waits while the loads together would hold more than the budget.
#ifndef TALLYREAD_READER_MEMORY_BUDGET_H
#define TALLYREAD_READER_MEMORY_BUDGET_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace tallyreader {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t capacity) noexcept : capacity_(capacity) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  std::uint64_t Capacity() const noexcept { return capacity_; }
  // What the loads hold together now, and the most they have held so far.
  std::uint64_t Held() const;
  std::uint64_t MostHeld() const;

  // What one load holds of the budget; released when it ends.
  class Share {
   public:
    // budget may be null: then nothing is counted and nothing waits.
    explicit Share(MemoryBudget* budget) noexcept : budget_(budget) {}
    ~Share();
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // Makes this load hold bytes in all. Growing waits until the other loads leave room for it,
    // or hold nothing (a load larger than the budget then runs alone rather than never), or until
    // every other load that holds anything waits too and this one has waited longest.
    void Hold(std::uint64_t bytes);
    std::uint64_t Held() const noexcept { return held_; }

   private:
    MemoryBudget* budget_;
    std::uint64_t held_ = 0;
  };

 private:
  const std::uint64_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::uint64_t held_ = 0;
  std::uint64_t mostHeld_ = 0;
  // The loads waiting to grow: their tickets in order of arrival, and what they hold meanwhile.
  std::set<std::uint64_t> waiting_;
  std::uint64_t nextTicket_ = 0;
  std::uint64_t heldByWaiting_ = 0;
};

}  // namespace tallyreader

#endif  // TALLYREAD_READER_MEMORY_BUDGET_H
