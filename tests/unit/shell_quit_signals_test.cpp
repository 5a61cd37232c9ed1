// The signals that quit the application: each of SIGTERM, SIGINT and SIGHUP
// asks for the quit on the main context, and only the first one does; the
// ones that come while the program is ending change nothing.
#include <gtest/gtest.h>

#include <signal.h>

#include <vector>

#include <glib-unix.h>

#include "shell/quit_signals.hpp"

namespace qv {
namespace {

// Runs the default main context until `done` holds (GLib notes a signal on
// its own worker thread, then wakes the context).
template <class Done>
void iterate_until(Done done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

TEST(QuitSignals, EachSignalAsksForTheQuitOnTheMainContext) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    std::vector<int> quits;
    QuitSignals signals([&](int got) { quits.push_back(got); });
    ASSERT_EQ(raise(signal), 0);
    EXPECT_TRUE(quits.empty()) << "nothing is done inside the signal handler";
    iterate_until([&] { return !quits.empty(); });
    EXPECT_EQ(quits, std::vector<int>{signal});
  }
}

TEST(QuitSignals, ASignalWhileQuittingStartsNoSecondQuit) {
  std::vector<int> quits;
  QuitSignals signals([&](int got) { quits.push_back(got); });
  ASSERT_EQ(raise(SIGTERM), 0);
  iterate_until([&] { return !quits.empty(); });
  // A watch of its own on the second signal shows when it has been handled.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    bool seen = false;
    const guint probe = g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          *static_cast<bool*>(data) = true;
          return G_SOURCE_CONTINUE;
        },
        &seen);
    ASSERT_EQ(raise(signal), 0);
    iterate_until([&] { return seen; });
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    g_source_remove(probe);
  }
  EXPECT_EQ(quits, std::vector<int>{SIGTERM});
}

}  // namespace
}  // namespace qv
