// The queue that carries answers and events to the main thread: work runs on
// the thread that runs the main loop, in the order it was posted.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/main_thread_queue.hpp"

namespace qv {
namespace {

TEST(MainThreadQueue, RunsWorkInPostedOrderOnTheLoopThread) {
  MainThreadQueue queue;
  constexpr int kThreads = 4, kPerThread = 500;
  std::vector<std::vector<int>> seen(kThreads);
  const auto loop_thread = std::this_thread::get_id();
  int done = 0;
  bool wrong_thread = false;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        queue.post([&, t, i] {
          if (std::this_thread::get_id() != loop_thread) wrong_thread = true;
          seen[t].push_back(i);
          ++done;
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  while (done < kThreads * kPerThread) g_main_context_iteration(nullptr, TRUE);
  EXPECT_FALSE(wrong_thread);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST(MainThreadQueue, WorkPostedWhileRunningComesAfterWhatWasQueued) {
  MainThreadQueue queue;
  std::vector<std::string> order;
  queue.post([&] {
    order.push_back("answer");
    queue.post([&] { order.push_back("posted by the answer"); });
  });
  queue.post([&] { order.push_back("event"); });
  EXPECT_TRUE(order.empty());  // never runs inside post
  while (order.size() < 3) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(order, (std::vector<std::string>{"answer", "event", "posted by the answer"}));
}

}  // namespace
}  // namespace qv
