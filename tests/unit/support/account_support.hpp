// Helpers shared by the account command tests: calls left in flight, and a
// gate that holds a reply of the service double.
#pragma once

#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "commands/dispatch.hpp"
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
  // A handler that answers as `answer` does, waiting for the gate first when
  // the request's body holds `held_text`.
  testing::Handler holding_when(std::string held_text, testing::Handler answer) const {
    auto opened = opened_;
    return [opened, held_text, answer](const testing::RecordedRequest& request) {
      if (request.body.find(held_text) != std::string::npos) opened.wait();
      return answer(request);
    };
  }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_;
  bool open_ = false;
};

}  // namespace qv::test
