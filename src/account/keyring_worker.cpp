#include "account/keyring_worker.hpp"

#include <pthread.h>

#include <memory>

namespace qv {

namespace {

// Where a call's completion lands. The callback owns a reference of its
// own, so a completion that arrives after its waiter gave up lands safely.
struct Completion {
  GObjectPtr<GAsyncResult> result;
};

void on_completed(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Completion>> completion(
      static_cast<std::shared_ptr<Completion>*>(data));
  (*completion)->result.reset(G_ASYNC_RESULT(g_object_ref(result)));
}

struct SourceDestroy {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using SourcePtr = std::unique_ptr<GSource, SourceDestroy>;

// Wakes the context when the limit is reached; the waiting loop decides.
SourcePtr wake_after(std::chrono::milliseconds limit, GMainContext* context) {
  SourcePtr timer(g_timeout_source_new(static_cast<guint>(limit.count())));
  g_source_set_callback(
      timer.get(), [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(timer.get(), context);
  return timer;
}

// Dispatches what is ready: GIO hands back the memory of released D-Bus
// objects (signal subscriptions) and of cancelled calls through sources of
// the context they were used in; a context dropped with those pending would
// keep them for good.
void run_ready_sources(GMainContext* context) {
  while (g_main_context_iteration(context, FALSE)) {
  }
}

struct ContextRelease {
  void operator()(GMainContext* context) const {
    run_ready_sources(context);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
};

}  // namespace

GObjectPtr<GAsyncResult> KeyringCalls::await(KeyringWait wait, const Start& start) {
  auto completion = std::make_shared<Completion>();
  start(cancellable_.get(), on_completed, new std::shared_ptr<Completion>(completion));

  const bool prompt = wait == KeyringWait::kPrompt;
  const auto limit = prompt ? limits_.prompt : limits_.call;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  SourcePtr timer = wake_after(limit, context_);
  while (!completion->result && std::chrono::steady_clock::now() < deadline &&
         !(prompt && stopping_)) {
    g_main_context_iteration(context_, TRUE);
  }
  if (completion->result) return std::move(completion->result);
  g_cancellable_cancel(cancellable_.get());
  // A keyring that did not answer in time may have gone for good; the next
  // job starts from a new connection.
  connection_.reset();
  return nullptr;
}

KeyringWorker::KeyringWorker(KeyringLimits limits) : limits_(limits) {}

KeyringWorker::~KeyringWorker() {
  stop();
}

void KeyringWorker::post(Job job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  jobs_.push_back(std::move(job));
  if (!thread_.joinable()) {
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "qv-keyring");
      run();
    });
  } else {
    work_ready_.notify_one();
  }
}

void KeyringWorker::run() {
  std::unique_ptr<GMainContext, ContextRelease> context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  {
    std::lock_guard lock(mutex_);
    context_ = context.get();
  }
  {
    KeyringCalls calls(limits_, context.get(), stopping_);
    std::unique_lock lock(mutex_);
    for (;;) {
      work_ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) break;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      calls.cancellable_.reset(g_cancellable_new());
      job(calls);
      job = nullptr;  // what the job holds goes before the lock is taken
      run_ready_sources(context.get());
      lock.lock();
    }
    context_ = nullptr;
  }  // the connection goes here, on the thread that used it
}

void KeyringWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
    // A job waiting for a prompt looks at stopping_ when its context wakes.
    if (context_) g_main_context_wakeup(context_);
  }
  work_ready_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace qv
