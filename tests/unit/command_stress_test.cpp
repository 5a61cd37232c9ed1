// A thousand commands in flight at once through the dispatch, against the
// service double, while the session is signed out and in again and again:
// every command is answered exactly once, no request carries a credential
// once the sign-out that cleared it has returned, and nothing is left behind
// (file descriptors here; memory under the sanitizer builds).
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/command_fixture.hpp"

namespace qv::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCommands = 1000;
constexpr int kBatch = 100;             // commands dispatched between two sign-outs
constexpr int kInFlightAtSignOut = 60;  // at least this many unanswered at each sign-out
constexpr int kExchanges = kCommands / kBatch - 1;  // one after each sign-out but the last

std::size_t open_descriptors() {
  std::size_t n = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++n;
    ::closedir(dir);
  }
  return n;
}

// Command i, and the request path that identifies it at the double.
struct Call {
  std::string name;
  Json args;
  std::string path;
};

Call call_number(int i) {
  switch (i % 3) {
    case 0:
      return {"list_agent_notes",
              {{"agentId", fmt::format("n{}", i)}},
              fmt::format("/app/team/agents/n{}/notes", i)};
    case 1:
      return {"tasks_request",
              {{"args", {{"method", "GET"}, {"path", fmt::format("/app/tasks/t{}", i)}}}},
              fmt::format("/app/tasks/t{}", i)};
    default:
      return {"share_stowbay_file",
              {{"id", fmt::format("f{}", i)}},
              fmt::format("/desktop/stowbay/files/f{}/share", i)};
  }
}

// Counts answers per command and wakes the test when enough have come.
class Answers {
 public:
  explicit Answers(int n) : counts_(n), at_(n) {}
  void record(int i) {
    std::lock_guard lock(mutex_);
    ++counts_[i];
    at_[i] = Clock::now();
    ++total_;
    changed_.notify_all();
  }
  bool wait_for(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return total_ >= n; });
  }
  std::vector<int> counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }
  Clock::time_point at(int i) const {
    std::lock_guard lock(mutex_);
    return at_[i];
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> counts_;
  std::vector<Clock::time_point> at_;
  int total_ = 0;
};

TEST(CommandStress, AThousandCommandsWithSignOutsAndSignInsAnswerOnceAndLeakNoCredential) {
  ServiceDouble service;
  ScopedEnv base_url("DESKTOP_QV_BASE_URL", service.base_url());
  ScopedEnv qv_base_url("QV_BASE_URL", std::nullopt);
  // Every command's request gets the same small reply; what a command makes
  // of it does not matter here, only that it answers.
  const auto ok = CannedReply::json(200, {{"ok", true}, {"notes", Json::array()}});
  for (int i = 0; i < kCommands; ++i) {
    const Call c = call_number(i);
    service.on(c.name == "share_stowbay_file" ? "POST" : "GET", c.path, ok);
  }
  // Code exchanges started between sign-outs: each hands out its own token.
  std::mutex exchange_mutex;
  std::map<std::string, Clock::time_point> exchange_served;
  service.on("POST", "/app/auth/desktop/exchange", [&](const testing::RecordedRequest&) {
    std::lock_guard lock(exchange_mutex);
    const std::string token = fmt::format("exch-{}", exchange_served.size());
    exchange_served[token] = Clock::now();
    auto r =
        CannedReply::json(200, {{"ok", true}, {"access_token", token}, {"refresh_token", "r"}});
    r.delay = std::chrono::milliseconds(20);
    return r;
  });

  AppState state;
  RecordingSink events;
  RecordingApp app;
  const std::size_t descriptors_before = open_descriptors();
  Answers answers(kCommands + kExchanges);  // the exchanges' answers come last
  std::vector<Clock::time_point> dispatched(kCommands);
  // Each sign-out's start and end; tok-k is cleared by the k-th.
  std::vector<std::pair<Clock::time_point, Clock::time_point>> sign_outs;
  {
    Runtime runtime;  // the program's own limits
    CommandContext ctx{state, events, app, runtime};
    auto sync_call = [&](std::string_view name, Json args) {
      std::optional<CommandResult> result;
      dispatch(ctx, name, CallArgs(std::move(args)), [&](CommandResult r) { result = r; });
      EXPECT_TRUE(result && *result) << name;
    };
    auto sign_out = [&] {
      const auto start = Clock::now();
      sync_call("clear_session", Json::object());
      sign_outs.emplace_back(start, Clock::now());
    };
    auto sign_in = [&] {
      sync_call("save_session",
                {{"token", fmt::format("tok-{}", sign_outs.size())}, {"user", "a@b.c"}});
    };

    sign_in();
    for (int i = 0; i < kCommands; ++i) {
      if (i > 0 && i % kBatch == 0) {
        ASSERT_TRUE(answers.wait_for(i - kInFlightAtSignOut));
        sign_out();
        sign_in();
        dispatch(ctx, "desktop_auth_exchange",
                 CallArgs(Json{{"challengeId", "c"},
                               {"code", "x"},
                               {"codeVerifier", "v"},
                               {"platform", "linux"},
                               {"deviceName", "d"}}),
                 [&answers, k = kCommands + i / kBatch - 1](CommandResult) { answers.record(k); });
      }
      const Call c = call_number(i);
      dispatched[i] = Clock::now();
      dispatch(ctx, c.name, CallArgs(c.args), [&answers, i](CommandResult) { answers.record(i); });
    }
    ASSERT_TRUE(answers.wait_for(kCommands + kExchanges));
    sign_out();
    runtime.stop();  // every task has ended: no late second answer
  }

  // When each credential stopped being the stored one: the end of the
  // sign-out that cleared it. A code exchange stores its token only when no
  // sign-out began between its start and the store, so a stored one is
  // cleared by the first sign-out that began after the double served it.
  std::map<std::string, Clock::time_point> cleared;
  for (std::size_t k = 0; k < sign_outs.size(); ++k) {
    cleared[fmt::format("tok-{}", k)] = sign_outs[k].second;
  }
  std::lock_guard lock(exchange_mutex);
  for (const auto& [token, served] : exchange_served) {
    for (const auto& [start, end] : sign_outs) {
      if (start > served) {
        cleared[token] = end;
        break;
      }
    }
  }

  const auto counts = answers.counts();
  for (int i = 0; i < kCommands + kExchanges; ++i) EXPECT_EQ(counts[i], 1) << "command " << i;
  // The last sign-out came after every exchange had answered.
  EXPECT_FALSE(state.auth_token.copy().has_value());

  std::map<std::string, int> command_of_path;
  for (int i = 0; i < kCommands; ++i) command_of_path[call_number(i).path] = i;
  int checked = 0;
  for (const auto& request : service.requests()) {
    auto found = command_of_path.find(request.path);
    if (found == command_of_path.end()) continue;
    const int i = found->second;
    auto authorization = request.header("authorization");
    ASSERT_TRUE(authorization) << request.path;
    ASSERT_TRUE(authorization->starts_with("Bearer ")) << *authorization;
    const std::string carried = authorization->substr(7);
    auto end = cleared.find(carried);
    ASSERT_NE(end, cleared.end()) << "unknown credential " << carried;
    EXPECT_LT(dispatched[i], end->second)
        << "command " << i << " was dispatched after " << carried << " was cleared";
    ++checked;
  }
  EXPECT_GT(checked, kCommands / 2);
  EXPECT_EQ(open_descriptors(), descriptors_before);
}

}  // namespace
}  // namespace qv::test
