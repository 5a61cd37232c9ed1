/*
 * Shares one Once among all copies of the returned reply; an atomic flag lets a single call reach
 * the wrapped callback, and the destructor makes the last attempt.
 */
#include "service/answer_once.hpp"

#include <atomic>
#include <memory>
#include <utility>

namespace qv {

namespace {

class Once {
 public:
  Once(Reply deliver, std::string if_dropped)
      : deliver_(std::move(deliver)), if_dropped_(std::move(if_dropped)) {}
  ~Once() { answer(fail(std::move(if_dropped_))); }
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;

  void answer(CommandResult result) {
    // exchange returns the old flag, so of two racing threads just one sees false and delivers.
    if (!answered_.exchange(true)) deliver_(std::move(result));
  }

 private:
  std::atomic<bool> answered_{false};
  Reply deliver_;
  std::string if_dropped_;
};

}  // namespace

Reply answer_once(Reply deliver, std::string if_dropped) {
  auto once = std::make_shared<Once>(std::move(deliver), std::move(if_dropped));
  return [once](CommandResult result) { once->answer(std::move(result)); };
}

}  // namespace qv
