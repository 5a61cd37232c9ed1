/*
 * Runs posted tasks on two lanes of threads started on demand, and passes delayed tasks from a
 * timer thread to the call lane once due. One mutex guards the queues, timers and thread lists;
 * tasks run with it released, so a task may post others. Each worker keeps a thread-local record
 * of the stop flag and its task's posting moment, which runtime_stopping and request_clock_start
 * read from inside the task.
 */
#include "service/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <optional>

namespace qv {

namespace {

// What the calling thread runs for the runtime, if anything.
struct TaskContext {
  const std::atomic<bool>* stopping = nullptr;
  // The posting moment of the running task, until its first request takes it.
  std::optional<Runtime::Clock::time_point> posted;
};

thread_local TaskContext this_task;

constexpr std::array<const char*, 2> kThreadNames{"qv-call", "qv-transfer"};

}  // namespace

bool runtime_stopping() {
  return this_task.stopping && this_task.stopping->load();
}

Runtime::Clock::time_point request_clock_start() {
  // A task posted at 10 s and begun at 13 s gets 10 s for its first request, then the current time
  // for later ones.
  const auto now = Runtime::Clock::now();
  if (!this_task.posted) return now;
  const auto start = std::min(*this_task.posted, now);
  this_task.posted.reset();
  return start;
}

Runtime::Runtime(RuntimeLimits limits) {
  // At least one thread, since a lane with limit 0 would queue tasks that nothing runs.
  lanes_[static_cast<std::size_t>(Lane::kCall)].limit =
      std::max<std::size_t>(limits.call_threads, 1);
  lanes_[static_cast<std::size_t>(Lane::kTransfer)].limit =
      std::max<std::size_t>(limits.transfer_threads, 1);
}

Runtime::~Runtime() {
  stop();
}

void Runtime::post(std::function<void()> task, Lane lane_id) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  auto index = static_cast<std::size_t>(lane_id);
  LaneState& lane = lanes_[index];
  lane.queue.push_back({std::move(task), Clock::now()});
  // A notified worker counts as waiting until it has the lock again, so the queue length is
  // compared: with one waiter, a second quick post makes 2 > 1 and starts a thread.
  if (lane.queue.size() > lane.waiting && lane.threads.size() < lane.limit) {
    ++threads_started_;
    lane.threads.emplace_back([this, &lane, index] {
      pthread_setname_np(pthread_self(), kThreadNames[index]);
      work(lane);
    });
  } else {
    // Both lanes share this condition, so waking a single thread could pick one from the wrong
    // lane.
    work_ready_.notify_all();
  }
}

void Runtime::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  timers_.emplace(Clock::now() + delay, std::move(task));
  if (!timer_thread_.joinable()) {
    ++threads_started_;
    timer_thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "qv-timers");
      run_timers();
    });
  }
  // The new task may be due before the one the timer thread sleeps for.
  timers_changed_.notify_all();
}

void Runtime::work(LaneState& lane) {
  this_task.stopping = &stopping_;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++lane.waiting;
    work_ready_.wait(lock, [&] { return stopping_ || !lane.queue.empty(); });
    --lane.waiting;
    // Queued tasks still run when stopping; the thread ends once none is left.
    if (lane.queue.empty()) return;
    Task task = std::move(lane.queue.front());
    lane.queue.pop_front();
    lock.unlock();
    this_task.posted = task.posted;
    task.run();
    this_task.posted.reset();
    task.run = nullptr;  // what the task holds goes before the lock is taken
    lock.lock();
  }
}

void Runtime::run_timers() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (timers_.empty()) {
      timers_changed_.wait(lock);
      continue;
    }
    auto due = timers_.begin()->first;
    if (Clock::now() < due) {
      timers_changed_.wait_until(lock, due);
      continue;
    }
    auto task = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    // post takes the same mutex, and drops the task if stop came in between.
    lock.unlock();
    post(std::move(task), Lane::kCall);
    lock.lock();
  }
}

void Runtime::stop() {
  // Declared outside the locked block so that the dropped tasks are destroyed without the mutex
  // held.
  std::multimap<Clock::time_point, std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    stopping_ = true;
    dropped.swap(timers_);
  }
  work_ready_.notify_all();
  timers_changed_.notify_all();
  // No thread is started once stopping is set, so the lists are final.
  if (timer_thread_.joinable()) timer_thread_.join();
  for (auto& lane : lanes_) {
    for (auto& thread : lane.threads) thread.join();
  }
}

std::size_t Runtime::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_started_;
}

}  // namespace qv
