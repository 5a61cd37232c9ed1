#include "shell/main_thread_queue.hpp"

namespace qv {

MainThreadQueue::~MainThreadQueue() {
  std::lock_guard lock(mutex_);
  if (source_ != 0) g_source_remove(source_);
}

void MainThreadQueue::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  work_.push_back(std::move(work));
  if (source_ == 0) {
    source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainThreadQueue::drain, this, nullptr);
  }
}

gboolean MainThreadQueue::drain(gpointer data) {
  auto* self = static_cast<MainThreadQueue*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->work_);
    self->source_ = 0;
  }
  // Work posted while this batch runs goes into a new drain, after it.
  for (auto& work : batch) work();
  return G_SOURCE_REMOVE;
}

}  // namespace qv
