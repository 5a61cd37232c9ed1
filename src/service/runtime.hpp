// The asynchronous runtime: worker threads on which asynchronous commands,
// the folder watcher's per-file checks and delayed hand-overs run.
//
// Commands block on the network, so work runs in two lanes and a long
// transfer never holds up a short call: `kTransfer` for file uploads and
// downloads (minutes), `kCall` for everything else (seconds). A lane starts a
// thread when a task arrives and none of its threads is free, up to its
// limit; no thread exists before the first task, and a thread once started
// stays until the end. A task that finds its lane
// full waits for a thread, and that wait counts against the time limit of its
// first request (request_clock_start), so a command's limit holds from the
// moment it was posted.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

enum class Lane { kCall, kTransfer };

struct RuntimeLimits {
  std::size_t call_threads = 64;
  std::size_t transfer_threads = 16;
};

class Runtime {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Runtime(RuntimeLimits limits = {});
  ~Runtime();  // stop()
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void post(std::function<void()> task, Lane lane = Lane::kCall);
  // Runs the task in the call lane once the delay has passed.
  void post_after(std::chrono::milliseconds delay, std::function<void()> task);

  // Ends the runtime and waits for it: requests of running tasks are
  // abandoned (they fail at once, see runtime_stopping), delayed tasks that
  // are not due are dropped, queued tasks still run (and fail fast the same
  // way), and tasks posted from now on are dropped. Idempotent.
  void stop();

  // Threads started so far, timer thread included; for tests and figures.
  std::size_t thread_count() const;

 private:
  struct Task {
    std::function<void()> run;
    Clock::time_point posted;
  };
  struct LaneState {
    std::size_t limit = 0;
    std::deque<Task> queue;
    std::size_t waiting = 0;  // threads waiting for a task
    std::vector<std::thread> threads;
  };

  void work(LaneState& lane);
  void run_timers();

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable timers_changed_;
  std::array<LaneState, 2> lanes_;
  std::multimap<Clock::time_point, std::function<void()>> timers_;
  std::thread timer_thread_;
  std::size_t threads_started_ = 0;
  std::atomic<bool> stopping_{false};
  bool stopped_ = false;
};

// For code running as a runtime task (the HTTP client): whether the runtime
// that runs the calling thread is stopping. False on any other thread.
bool runtime_stopping();

// When the time limit of a request made now starts: for the first request of
// a runtime task, the moment the task was posted; otherwise now.
Runtime::Clock::time_point request_clock_start();

}  // namespace qv
