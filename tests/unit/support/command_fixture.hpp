// A fixture for command tests: the real dispatch, state and runtime, a
// recording event sink, and the service double as the service.
#pragma once

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_state.hpp"
#include "commands/dispatch.hpp"
#include "service/platform.hpp"
#include "service/runtime.hpp"
#include "service_double.hpp"

namespace qv::test {

using testing::CannedReply;
using testing::ServiceDouble;

class RecordingSink : public EventSink {
 public:
  void emit(std::string_view event, std::string payload) override {
    {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(event), std::move(payload));
    }
    changed_.notify_all();
  }
  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until at least n events were emitted; false after `timeout`.
  bool wait_for(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> events_;
};

class RecordingApp : public AppHandle {
 public:
  void show_main_window() override { ++shown; }
  void quit(int status) override { quit_status = status; }
  std::atomic<int> shown{0};
  std::atomic<int> quit_status{-1};
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class CommandTest : public ::testing::Test {
 protected:
  CommandTest()
      : base_url_env_("DESKTOP_QV_BASE_URL", service.base_url()),
        qv_env_("QV_BASE_URL", std::nullopt) {}
  // The watcher and the runtime's tasks refer to the sink, the handle and the
  // state: they end first.
  ~CommandTest() override { end_background_work(ctx); }

  // Calls a command through the dispatch and waits for its answer.
  CommandResult call(std::string_view name, Json args = Json::object()) {
    return call_args(name, CallArgs(std::move(args)));
  }
  CommandResult call_args(std::string_view name, CallArgs args) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto answer = promise->get_future();
    dispatch(ctx, name, std::move(args),
             [promise](CommandResult r) { promise->set_value(std::move(r)); });
    return answer.get();
  }
  void sign_in(std::string token = "tok-123") { state.auth_token.set(std::move(token)); }

  ServiceDouble service;
  ScopedEnv base_url_env_;
  ScopedEnv qv_env_;
  AppState state;
  RecordingSink events;
  RecordingApp app;
  Runtime runtime;
  CommandContext ctx{state, events, app, runtime};
};

// Compares an answer with the expected JSON text or error.
inline ::testing::AssertionResult answers(const CommandResult& r, std::string_view json_text) {
  if (!r) return ::testing::AssertionFailure() << "failed with: " << r.error();
  if (r->text != json_text) return ::testing::AssertionFailure() << "answered " << r->text;
  return ::testing::AssertionSuccess();
}
inline ::testing::AssertionResult fails_with(const CommandResult& r, std::string_view error) {
  if (r) return ::testing::AssertionFailure() << "answered " << r->text;
  if (r.error() != error) return ::testing::AssertionFailure() << "failed with: " << r.error();
  return ::testing::AssertionSuccess();
}

}  // namespace qv::test
