// A value behind its own lock. The lock is held only for the length of one
// copy, replacement or short change, never across a wait.
//
// Locks that may nest carry a rank: a thread may take a ranked lock only
// while every ranked lock it already holds has a lower rank. Taking one out
// of that order ends the program at once with both names, so a wrong nesting
// fails the first test that runs it instead of deadlocking one day. The
// shared state's ranks, and so its lock order, are in lock_ranks.hpp.
#pragma once

#include <mutex>
#include <utility>

namespace qv {

struct LockRank {
  int rank = 0;  // 0: not ranked, never checked
  const char* name = "";
};

namespace lock_order {
// Notes that this thread takes (releases) the lock of `rank`; aborts with a
// message naming both locks when a lock of the same or a higher rank is
// already held.
void acquire(const LockRank& rank);
void release(const LockRank& rank);
}  // namespace lock_order

// A locked mutex with its rank noted for the lock-order check.
class RankedLock {
 public:
  RankedLock(std::mutex& mutex, const LockRank& rank) : rank_(&rank) {
    lock_order::acquire(rank);
    lock_ = std::unique_lock(mutex);
  }
  ~RankedLock() {
    if (lock_.owns_lock()) {
      lock_.unlock();
      lock_order::release(*rank_);
    }
  }
  RankedLock(RankedLock&& other) noexcept : rank_(other.rank_), lock_(std::move(other.lock_)) {}
  RankedLock(const RankedLock&) = delete;
  RankedLock& operator=(const RankedLock&) = delete;
  RankedLock& operator=(RankedLock&&) = delete;

 private:
  const LockRank* rank_;
  std::unique_lock<std::mutex> lock_;
};

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T initial) : value_(std::move(initial)) {}
  explicit Guarded(LockRank rank) : rank_(rank) {}
  Guarded(LockRank rank, T initial) : rank_(rank), value_(std::move(initial)) {}

  T copy() const {
    RankedLock lock(mutex_, rank_);
    return value_;
  }

  void set(T value) {
    RankedLock lock(mutex_, rank_);
    value_ = std::move(value);
  }

  // Runs fn(value) under the lock and returns what it returns. fn must not
  // wait on anything.
  template <class Fn>
  decltype(auto) with(Fn&& fn) {
    RankedLock lock(mutex_, rank_);
    return std::forward<Fn>(fn)(value_);
  }
  template <class Fn>
  decltype(auto) with(Fn&& fn) const {
    RankedLock lock(mutex_, rank_);
    return std::forward<Fn>(fn)(value_);
  }

  // For the places where two locks nest (watched folders, then watcher):
  // the caller holds the returned lock while it works on ref().
  RankedLock lock() const { return RankedLock(mutex_, rank_); }
  T& ref() { return value_; }

 private:
  LockRank rank_{};
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace qv
