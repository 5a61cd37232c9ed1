/*
 * Runs tasks on a fixed pool of threads, directly or after a delay, and joins the pool on
 * destruction.
 */
#include "main/runtime.hpp"

#include <memory>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

namespace qv {

Runtime::Runtime(std::size_t threads) : pool_(threads) {}

Runtime::~Runtime() {
  pool_.join();
}

void Runtime::post(std::function<void()> task) {
  asio::post(pool_, std::move(task));
}

void Runtime::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(pool_.get_executor(), delay);
  // The handler owns the timer, since destroying it would cancel the wait.
  timer->async_wait([timer, task = std::move(task)](const std::error_code& ec) {
    if (!ec) task();
  });
}

}  // namespace qv
