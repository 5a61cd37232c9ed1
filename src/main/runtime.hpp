// The asynchronous runtime: a pool of worker threads on which asynchronous
// commands, the folder watcher's per-file checks and delayed hand-overs run.
// Commands block on the network, so the pool is sized for many waits at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include <asio/thread_pool.hpp>

namespace qv {

class Runtime {
 public:
  explicit Runtime(std::size_t threads = 32);
  ~Runtime();  // waits for running tasks to finish
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void post(std::function<void()> task);
  void post_after(std::chrono::milliseconds delay, std::function<void()> task);

  asio::thread_pool& pool() { return pool_; }

 private:
  asio::thread_pool pool_;
};

}  // namespace qv
