// The batches of events to the page: one script call per main-loop turn,
// events in the order emitted, and no answer before an event emitted ahead
// of it, whichever threads emit and answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/json.hpp"
#include "shell/page_outbox.hpp"

namespace qv {
namespace {

// What reached the page, in order: "event name" or "answer name", and how
// many script calls carried the events.
struct PageLog {
  std::vector<std::string> seen;
  std::vector<std::size_t> calls;  // events per call
};

PageOutbox::Send into(PageLog& log) {
  return [&log](std::vector<PageEvent> batch) {
    log.calls.push_back(batch.size());
    for (auto& e : batch) log.seen.push_back("event " + e.event);
  };
}

// Runs the main loop until `done`; fails when the loop has nothing left to
// run first (what was waited for will never come).
void run_until(const std::function<bool()>& done) {
  while (!done()) ASSERT_TRUE(g_main_context_iteration(nullptr, FALSE)) << "nothing left to run";
}

TEST(PageOutbox, TheEventsOfATurnGoInOneCallAndAFloodInCallsOfBoundedSize) {
  MainThreadQueue queue;
  PageLog log;
  PageOutbox outbox(queue, into(log));
  const std::size_t flood = 2 * kMaxEventsPerCall + 500;
  for (std::size_t i = 0; i < flood; ++i) outbox.add_event({std::to_string(i), "null"});
  EXPECT_TRUE(log.calls.empty());  // never inside add_event
  g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(log.calls, (std::vector<std::size_t>{kMaxEventsPerCall}));
  run_until([&] { return log.seen.size() == flood; });
  EXPECT_EQ(log.calls, (std::vector<std::size_t>{kMaxEventsPerCall, kMaxEventsPerCall, 500}));
  for (std::size_t i = 0; i < flood; ++i) ASSERT_EQ(log.seen[i], "event " + std::to_string(i));
}

TEST(PageOutbox, AnAnswerComesAfterEveryEventEmittedBeforeItWhateverTheThread) {
  MainThreadQueue queue;
  PageLog log;
  PageOutbox outbox(queue, into(log));
  constexpr int kThreads = 4, kPerThread = 3000;
  // Each thread emits events and, every seventh item, answers a call, all
  // through the queue to the main thread as the shell does.
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        std::string name = std::to_string(t) + ":" + std::to_string(i);
        if (i % 7 == 3) {
          queue.post([&, name] { outbox.answer([&] { log.seen.push_back("answer " + name); }); });
        } else {
          queue.post([&, name] { outbox.add_event({name, "{}"}); });
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  run_until([&] { return log.seen.size() == kThreads * kPerThread; });
  // Per thread, the page saw everything in the order it was emitted.
  std::vector<int> next(kThreads, 0);
  for (const auto& line : log.seen) {
    const auto space = line.find(' ');
    const auto colon = line.find(':');
    const int t = std::stoi(line.substr(space + 1, colon - space - 1));
    const int i = std::stoi(line.substr(colon + 1));
    ASSERT_EQ(i, next[t]) << line;
    ASSERT_EQ(line.starts_with("answer"), i % 7 == 3) << line;
    ++next[t];
  }
  // Events travelled together, not a call each.
  std::size_t events = 0;
  for (auto n : log.calls) events += n;
  EXPECT_LT(log.calls.size(), events / 2);
}

TEST(PageOutbox, EventsOfAPageThatWentAreNotSent) {
  MainThreadQueue queue;
  PageLog log;
  PageOutbox outbox(queue, into(log));
  outbox.add_event({"for the old page", "1"});
  outbox.drop_events();
  outbox.add_event({"for the new page", "2"});
  run_until([&] { return !log.seen.empty(); });
  EXPECT_EQ(log.seen, (std::vector<std::string>{"event for the new page"}));
}

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

TEST(PageOutbox, TheCallsArgumentHoldsEachNameWithItsPayloadInOrder) {
  VariantPtr args(g_variant_ref_sink(page_event_arguments({{"a", "{\"x\":1}"}, {"b", "[]"}})));
  VariantPtr batch(g_variant_lookup_value(args.get(), "batch", G_VARIANT_TYPE_STRING));
  ASSERT_TRUE(batch);
  EXPECT_EQ(parse_json(g_variant_get_string(batch.get(), nullptr)).value(),
            Json::parse(R"([["a", "{\"x\":1}"], ["b", "[]"]])"));
}

}  // namespace
}  // namespace qv
