// Usage events, which never fail towards the page, the page's log lines, and
// the file-manager quick actions.
#include <gmock/gmock.h>

#include "support/command_fixture.hpp"
#include "support/log_capture.hpp"

namespace qv::test {
namespace {

class UsageEventsTest : public CommandTest {};

// Each args text goes through the command, and the body the service received is compared byte for
// byte, so key order counts: properties given as panel, from must arrive as from, panel. Missing
// or null properties become {}, while a string or an array goes out as given, and [3,1] keeps its
// element order.
TEST_F(UsageEventsTest, EventBodiesHaveSortedKeysAtEveryLevel) {
  sign_in();
  struct Case {
    const char* args;
    const char* body;
  };
  const Case cases[] = {
      {R"({"eventName":"desktop_panel_switched","properties":{"panel":"files","from":"inbox"}})",
       R"({"eventName":"desktop_panel_switched","properties":{"from":"inbox","panel":"files"},"providers":["pulsora"],"source":"desktop"})"},
      {R"({"eventName":"e"})",
       R"({"eventName":"e","properties":{},"providers":["pulsora"],"source":"desktop"})"},
      {R"({"eventName":"e","properties":null})",
       R"({"eventName":"e","properties":{},"providers":["pulsora"],"source":"desktop"})"},
      {R"({"eventName":"","properties":"s"})",
       R"({"eventName":"","properties":"s","providers":["pulsora"],"source":"desktop"})"},
      {R"({"eventName":"e","properties":[3,1]})",
       R"({"eventName":"e","properties":[3,1],"providers":["pulsora"],"source":"desktop"})"},
  };
  service.on("POST", "/app/analytics/track", CannedReply::json(200, {{"ok", true}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Requests pile up across calls; without this the second case would find two and fail the
    // count below.
    service.clear_requests();
    EXPECT_TRUE(answers(call("track_analytics", Json::parse(c.args)), "null"));
    auto sent = service.requests();
    // Stops the test on a wrong count, because the checks below index sent[0].
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, "/app/analytics/track");
    EXPECT_EQ(sent[0].body, c.body);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-123");
  }
}

// A server error, a reply that is not JSON, a dropped connection and a stalled body must all look
// the same to the page: a null answer.
TEST_F(UsageEventsTest, EveryOutcomeResolvesNullAndLogsNothing) {
  sign_in();
  CannedReply dropped;
  dropped.drop = true;
  CannedReply stalled = CannedReply::json(200, {{"padding", std::string(4000, 'x')}});
  stalled.stall_body = std::chrono::seconds(30);  // the body is never waited for
  const std::pair<const char*, CannedReply> cases[] = {
      {"500", CannedReply::text(500, "boom")},
      {"not json", CannedReply::text(200, "<html>")},
      {"dropped", dropped},
      {"body stalls", stalled},
  };
  // Opened after sign_in, so only what the calls below log is counted, and kept across the loop so
  // that one check at the end covers every case.
  LogCapture log;
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    service.on("POST", "/app/analytics/track", reply);
    EXPECT_TRUE(answers(call("track_analytics", {{"eventName", "e"}}), "null"));
  }
  EXPECT_TRUE(log.lines().empty());
}

// Level words match exactly, letter case included. "warn" comes out as warning, while the near
// misses "Warn", "warning" and "ERROR" and the empty word fall back to info.
TEST_F(UsageEventsTest, LogEventWritesAFrontendLineAtTheMappedLevel) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"error", "it broke", R"(error|[frontend] "it broke")"},
      {"warn", "careful", R"(warning|[frontend] "careful")"},
      {"info", "hello", R"(info|[frontend] "hello")"},
      {"Warn", "case matters", R"(info|[frontend] "case matters")"},
      {"warning", "not a level word", R"(info|[frontend] "not a level word")"},
      {"ERROR", "upper", R"(info|[frontend] "upper")"},
      {"", "empty level", R"(info|[frontend] "empty level")"},
  };
  for (const auto& [level, message, line] : cases) {
    SCOPED_TRACE(level);
    // A fresh capture for each case lets ElementsAre demand exactly one line.
    LogCapture log;
    EXPECT_TRUE(answers(call("log_event", {{"level", level}, {"message", message}}), "null"));
    EXPECT_THAT(log.lines(), ::testing::ElementsAre(line));
  }
  // "debug" does not fall back to info as unknown words do: the call answers null, yet its line is
  // absent from the captured text.
  LogCapture log;
  EXPECT_TRUE(answers(call("log_event", {{"level", "debug"}, {"message", "hidden"}}), "null"));
  EXPECT_TRUE(answers(call("log_event", {{"level", "info"}, {"message", "two\nlines"}}), "null"));
  // The page's text is quoted: it cannot pass for lines of the program's own.
  EXPECT_EQ(log.text(), "info|[frontend] \"two\\nlines\"\n");
  // A missing message makes the call itself fail; it does not answer null.
  EXPECT_FALSE(call("log_event", {{"level", "info"}}).has_value());
}

TEST_F(UsageEventsTest, QuickActionsAnswerAsThisPlatformMust) {
  // The signed-out pass has to come first, since the sign-in lasts for the rest of the test.
  for (bool signed_in : {false, true}) {
    SCOPED_TRACE(signed_in);
    if (signed_in) sign_in();
    EXPECT_TRUE(
        fails_with(call("install_finder_action"), "Finder Actions are only available on macOS"));
    EXPECT_TRUE(fails_with(call("uninstall_finder_action", {{"extra", 1}}),
                           "Finder Actions are only available on macOS"));
    EXPECT_TRUE(answers(call("check_finder_action_installed"), "false"));
  }
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace qv::test
