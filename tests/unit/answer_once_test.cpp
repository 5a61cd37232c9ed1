// A call's reply is heard exactly once: answered, or dropped unanswered.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "service/answer_once.hpp"
#include "service/runtime.hpp"

namespace qv {
namespace {

// Exercises answer_once with a callback that records what it is given. Heard appends each result
// under a mutex, since replies come from several threads, and each test reads the list only after
// the inner scope has destroyed the replies, so an answer caused by the drop is already there.
struct Heard {
  std::mutex mutex;
  std::vector<CommandResult> results;
  Reply deliver() {
    return [this](CommandResult r) {
      std::lock_guard lock(mutex);
      results.push_back(std::move(r));
    };
  }
};

TEST(AnswerOnce, TheFirstAnswerIsHeardAndNothingElse) {
  Heard heard;
  {
    Reply reply = answer_once(heard.deliver(), "x ended without an answer");
    Reply copy = reply;
    std::vector<std::thread> answering;
    for (int i = 0; i < 8; ++i) answering.emplace_back([copy, i] { copy(answer_value(i)); });
    for (auto& t : answering) t.join();
    reply(fail("late"));
  }
  ASSERT_EQ(heard.results.size(), 1u);
  EXPECT_TRUE(heard.results[0].has_value());
}

TEST(AnswerOnce, AReplyDroppedUnansweredAnswersWithTheError) {
  Heard heard;
  {
    Reply reply = answer_once(heard.deliver(), "x ended without an answer");
    Reply copy = reply;
  }
  ASSERT_EQ(heard.results.size(), 1u);
  EXPECT_EQ(heard.results[0], fail("x ended without an answer"));

  // A task that never runs: the runtime ended before it got to it.
  Heard discarded;
  {
    Runtime runtime;
    // Stopping before the post means the task body never runs. Its captured reply is destroyed
    // uncalled, and that must deliver the error by the time the scope closes.
    runtime.stop();
    runtime.post([reply = answer_once(discarded.deliver(), "y ended without an answer")] {
      reply(answer_null());
    });
  }
  ASSERT_EQ(discarded.results.size(), 1u);
  EXPECT_EQ(discarded.results[0], fail("y ended without an answer"));
}

}  // namespace
}  // namespace qv
