// Helpers shared by the account command tests: calls left in flight, a gate
// that holds a reply of the service double, and a capture of log lines.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "main/dispatch.hpp"
#include "service_double.hpp"

namespace qv::test {

// Starts a command through the dispatch without waiting for its answer.
inline std::future<CommandResult> start_call(CommandContext& ctx, std::string_view name,
                                             Json args = Json::object()) {
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto answer = promise->get_future();
  dispatch(ctx, name, CallArgs(std::move(args)),
           [promise](CommandResult r) { promise->set_value(std::move(r)); });
  return answer;
}

// Holds a service reply until opened; opens itself when it goes, so a failed
// test never leaves the double's thread waiting.
class Gate {
 public:
  Gate() : opened_(promise_.get_future().share()) {}
  ~Gate() { open(); }
  void open() {
    if (!open_) {
      open_ = true;
      promise_.set_value();
    }
  }
  // A handler that waits for the gate, then answers `reply`.
  testing::Handler holding(testing::CannedReply reply) const {
    auto opened = opened_;
    return [opened, reply](const testing::RecordedRequest&) {
      opened.wait();
      return reply;
    };
  }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_;
  bool open_ = false;
};

// Routes the default logger's lines into memory for the life of the object.
class LogCapture {
 public:
  LogCapture()
      : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)),
        previous_(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>("quorvane_desktop", sink_);
    logger->set_level(spdlog::level::trace);
    sink_->set_pattern("%v");
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  std::vector<std::string> lines() const {
    auto lines = sink_->last_formatted();
    for (auto& line : lines) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    }
    return lines;
  }
  std::string all() const {
    std::string out;
    for (const auto& line : lines()) out += line;
    return out;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace qv::test
