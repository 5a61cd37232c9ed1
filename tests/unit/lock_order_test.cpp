/*
 * Checks that nested ranked locks are taken in rising rank, and that a breach ends the process
 * with a message naming both locks. The passing tests only need to reach their end. The death
 * tests run each bad nesting in a child process, so the parent survives to match the message.
 */
#include <gtest/gtest.h>

#include "commands/app_state.hpp"
#include "service/guarded.hpp"

namespace qv {
namespace {

TEST(LockOrder, TheStateTakesItsLocksInRankOrder) {
  AppState state;
  state.session_generation.with([&](auto&) {
    state.auth_token.with([&](auto&) { state.user_email.with([](auto&) {}); });
    state.agent_unread.set(3);
  });
  auto folders = state.watched_folders.lock();
  auto watcher = state.folder_watcher.lock();
  SUCCEED();
}

TEST(LockOrderDeathTest, ATakenOutOfOrderLockEndsTheProgramNamingBothLocks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AppState state;
  EXPECT_DEATH(state.auth_token.with([&](auto&) { state.session_generation.copy(); }),
               "lock order violation: taking session_generation .* while holding auth_token");
  EXPECT_DEATH(
      {
        auto watcher = state.folder_watcher.lock();
        auto folders = state.watched_folders.lock();
      },
      "taking watched_folders .* while holding folder_watcher");
  // Equal ranks are refused too: taking a lock of rank 5 while holding another of rank 5 is a
  // violation.
  Guarded<int> same{LockRank{5, "a"}};
  EXPECT_DEATH(same.with([&](int&) {
    Guarded<int>{LockRank{5, "b"}}.copy();
  }),
               "taking b .* while holding a");
}

TEST(LockOrder, UnrankedLocksAndReleasedLocksAreNotChecked) {
  Guarded<int> plain;
  Guarded<int> low{LockRank{1, "low"}};
  Guarded<int> high{LockRank{2, "high"}};
  high.with([&](int&) { plain.with([](int&) {}); });
  { auto h = high.lock(); }
  low.with([](int&) {});  // high was released
  SUCCEED();
}

}  // namespace
}  // namespace qv
