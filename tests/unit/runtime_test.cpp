// The runtime: threads made as work arrives, transfers apart from short
// calls, a command's time limit counted from the moment it was posted, and an
// end that abandons what is still running.
#include <future>
#include <latch>

#include "service/http_client.hpp"
#include "support/command_fixture.hpp"
#include "support/temp_folder.hpp"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, StartsThreadsOnlyAsWorkNeedsThem) {
  Runtime runtime(RuntimeLimits{.call_threads = 2, .transfer_threads = 1});
  EXPECT_EQ(runtime.thread_count(), 0u);

  // Blocked tasks take threads up to their lane's limit; the rest wait.
  std::latch release(1);
  std::atomic<int> started{0};
  for (int i = 0; i < 3; ++i) {
    runtime.post([&] {
      ++started;
      release.wait();
    });
  }
  runtime.post([&] { ++started; }, Lane::kTransfer);
  ASSERT_TRUE(eventually([&] { return started == 3; }));  // two calls, one transfer
  EXPECT_EQ(runtime.thread_count(), 3u);
  release.count_down();
  ASSERT_TRUE(eventually([&] { return started == 4; }));
  EXPECT_EQ(runtime.thread_count(), 3u);
}

// Stalled downloads, more than the runtime has threads for transfers (and
// more than the whole pool once had): a listing still answers within its own
// time limit.
TEST(Runtime, StalledDownloadsDoNotHoldUpOtherCommands) {
  constexpr int kDownloads = 40;
  ServiceDouble service(0, kDownloads + 8);
  CannedReply stalled = CannedReply::text(200, std::string(2000, 'd'));
  stalled.stall_body = 10min;  // until the double stops
  service.on("GET", "/desktop/stowbay/files/big/download", stalled);
  service.on("GET", "/desktop/stowbay/files",
             CannedReply::json(200, {{"ok", true}, {"files", Json::array()}}));
  TempFolder runtime_dir;
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime_dir.str());
  ScopedEnv base_url("DESKTOP_QV_BASE_URL", service.base_url());
  ScopedEnv no_open("QV_NO_OPEN", "1");

  AppState state;
  state.auth_token.set(std::string("tok"));
  RecordingSink events;
  RecordingApp app;
  Runtime runtime;
  CommandContext ctx{state, events, app, runtime};

  std::atomic<int> answered{0};
  for (int i = 0; i < kDownloads; ++i) {
    dispatch(ctx, "open_stowbay_file", CallArgs(Json{{"id", "big"}, {"filename", "b.bin"}}),
             [&](CommandResult) { ++answered; });
  }
  ASSERT_TRUE(service.wait_for_requests(RuntimeLimits{}.transfer_threads));

  auto listing = std::make_shared<std::promise<CommandResult>>();
  auto answer = listing->get_future();
  dispatch(ctx, "list_stowbay_files", CallArgs(Json::object()),
           [listing](CommandResult r) { listing->set_value(std::move(r)); });
  ASSERT_EQ(answer.wait_for(kApiRequestTimeout), std::future_status::ready);
  EXPECT_TRUE(answers(answer.get(), R"({"files":[],"total":0})"));
  EXPECT_EQ(answered, 0);  // the downloads are still stalled

  // Ending the runtime abandons the stalled downloads, and their partial
  // files go with them.
  end_background_work(ctx);
  EXPECT_EQ(answered, kDownloads);
  std::size_t left = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(runtime_dir.path() / "quorvane")) {
    left += entry.is_regular_file();
  }
  EXPECT_EQ(left, 0u);
}

TEST(Runtime, AWaitForAThreadCountsAgainstTheFirstRequestsLimit) {
  ServiceDouble service;
  service.on("GET", "/ping", CannedReply::json(200, {{"ok", true}}));
  Runtime runtime(RuntimeLimits{.call_threads = 1, .transfer_threads = 1});

  std::latch release(1);
  runtime.post([&] { release.wait(); });
  constexpr auto kLimit = 2s;  // long enough for a local reply on a loaded machine
  const auto posted = std::chrono::steady_clock::now();
  std::promise<std::pair<bool, bool>> outcome;  // first and second request succeeded
  runtime.post([&] {
    HttpRequest request;
    request.url = service.base_url() + "/ping";
    request.timeout = kLimit;
    const bool first = http_send(plain_client(), request).has_value();
    const bool second = http_send(plain_client(), request).has_value();
    outcome.set_value({first, second});
  });
  // The only thread is busy until the second task's limit has run out.
  ASSERT_TRUE(eventually([&] { return std::chrono::steady_clock::now() - posted > kLimit; }));
  release.count_down();

  // The first request had no time left and was not sent; the next one has
  // its full limit.
  EXPECT_EQ(outcome.get_future().get(), std::make_pair(false, true));
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST(Runtime, StopAbandonsRequestsAndDropsWhatIsNotDue) {
  ServiceDouble service;
  CannedReply silent = CannedReply::json(200, {{"ok", true}});
  silent.delay = 10min;  // until the double stops
  service.on("GET", "/silent", silent);
  Runtime runtime;

  std::promise<std::optional<HttpFailure::Kind>> outcome;
  runtime.post(
      [&] {
        HttpRequest request;
        request.url = service.base_url() + "/silent";
        request.timeout = kDownloadRequestTimeout;
        auto reply = http_send(plain_client(), request);
        outcome.set_value(reply ? std::nullopt : std::optional(reply.error().kind));
      },
      Lane::kTransfer);
  ASSERT_TRUE(service.wait_for_requests(1));
  std::atomic<bool> late_ran{false};
  runtime.post_after(1h, [&] { late_ran = true; });

  runtime.stop();
  EXPECT_EQ(outcome.get_future().get(), HttpFailure::Kind::kSend);
  runtime.post([&] { late_ran = true; });
  runtime.post_after(0ms, [&] { late_ran = true; });
  runtime.stop();
  EXPECT_FALSE(late_ran);
}

}  // namespace
}  // namespace qv::test
