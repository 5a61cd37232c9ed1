// A value behind its own lock. The lock is held only for the length of one
// copy, replacement or short change, never across a wait.
#pragma once

#include <mutex>
#include <utility>

namespace qv {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T initial) : value_(std::move(initial)) {}

  T copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

  // Runs fn(value) under the lock and returns what it returns. fn must not
  // wait on anything.
  template <class Fn>
  decltype(auto) with(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(value_);
  }
  template <class Fn>
  decltype(auto) with(Fn&& fn) const {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(value_);
  }

  // For the one place where two locks nest (watched folders, then watcher):
  // the caller holds the returned lock while it works on ref().
  std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }
  T& ref() { return value_; }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace qv
