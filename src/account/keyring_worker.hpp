// The keyring's own thread. Jobs run there one at a time, in the order they
// were posted, so that a write and a later removal issued back to back reach
// the keyring in that order. The thread runs a GMainContext of its own, and
// a job waits for each asynchronous call it starts with a time limit: a
// keyring that stops answering costs a job its limit, never the worker, and
// the job after it runs as usual.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <gio/gio.h>

#include "service/glib_ptr.hpp"

namespace qv {

struct KeyringLimits {
  // One call to the keyring.
  std::chrono::milliseconds call{std::chrono::seconds(10)};
  // A call that may show the user a prompt (unlocking, creating a keyring):
  // the user needs the time to read it and answer.
  std::chrono::milliseconds prompt{std::chrono::minutes(2)};
};

enum class KeyringWait { kCall, kPrompt };

// What a job is given, on the worker's thread only.
class KeyringCalls {
 public:
  using Start = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

  // Starts one asynchronous call (start(cancellable, callback, data), the
  // usual GIO pattern) and runs the worker's context until it completes.
  // Null when its limit passed first: the call is cancelled and abandoned
  // (a late completion is dropped), and the connection held between jobs is
  // dropped, so the next job connects anew. While the worker stops, a call
  // that waits for a prompt is given up at once.
  GObjectPtr<GAsyncResult> await(KeyringWait wait, const Start& start);

  // The connection jobs share (one object of the job's choice), on this
  // thread only; released on this thread when the worker ends.
  GObjectPtr<GObject>& connection() { return connection_; }

 private:
  friend class KeyringWorker;
  KeyringCalls(const KeyringLimits& limits, GMainContext* context,
               const std::atomic<bool>& stopping)
      : limits_(limits), context_(context), stopping_(stopping) {}

  const KeyringLimits& limits_;
  GMainContext* context_;
  const std::atomic<bool>& stopping_;
  GObjectPtr<GCancellable> cancellable_;  // the running job's
  GObjectPtr<GObject> connection_;
};

class KeyringWorker {
 public:
  using Job = std::function<void(KeyringCalls&)>;

  // No thread exists before the first job.
  explicit KeyringWorker(KeyringLimits limits = {});
  ~KeyringWorker();  // stop()
  KeyringWorker(const KeyringWorker&) = delete;
  KeyringWorker& operator=(const KeyringWorker&) = delete;

  // Runs the job on the worker's thread after every job posted before it.
  // Dropped once the worker stops.
  void post(Job job);

  // Ends the worker and waits for it: jobs posted before still run, each
  // call within its limit, except that nobody waits any longer for a prompt.
  // Idempotent.
  void stop();

 private:
  void run();

  const KeyringLimits limits_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<Job> jobs_;
  std::atomic<bool> stopping_{false};
  GMainContext* context_ = nullptr;  // the worker's, while it runs
  std::thread thread_;
};

}  // namespace qv
