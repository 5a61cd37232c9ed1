// Work handed to the GTK main thread, run in the order it was posted. Every
// answer to the page and every event goes through one queue, so an event
// emitted before a command answers reaches the page before the answer.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include <glib.h>

namespace qv {

class MainThreadQueue {
 public:
  MainThreadQueue() = default;
  ~MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  // Callable from any thread, the main thread included; never runs `work`
  // before returning.
  void post(std::function<void()> work);

 private:
  static gboolean drain(gpointer self);

  std::mutex mutex_;
  std::deque<std::function<void()>> work_;
  guint source_ = 0;  // the pending drain, 0 when none
};

}  // namespace qv
