// The inbox events poll, the desktop notifications poll and the
// acknowledgement of notifications.
#include <gmock/gmock.h>

#include "support/command_fixture.hpp"
#include "support/log_capture.hpp"

namespace qv::test {
namespace {

// Checks the two polls and the acknowledgement from both ends: the body each sends for given
// arguments, and the answer or error it makes of a canned reply. The fixture signs in first, so a
// test that expects no request shows that the arguments stopped it and not a missing credential.
// Behaviour the polls share is tested by looping over kPolls, whose rows hold the route, the list
// key and a matching pair of elements. Tests that count requests clear the double's record before
// each call, since it otherwise keeps growing.
class EventPollsTest : public CommandTest {
 protected:
  EventPollsTest() { sign_in(); }
};

// Both polls behave alike; each case runs against both.
struct Poll {
  const char* command;
  const char* path;
  // The key of the list both in the service's reply and in the poll's answer.
  const char* list_key;
  const char* element;          // one valid element in the reply
  const char* element_written;  // and as the poll answers it
  // Start of the line logged when the service answers with a failed status.
  const char* failure_label;
};

// Each element differs on purpose from its written form. The event comes in another key order,
// lacks item_id, source_url and page_title, which are answered as null, and has an unknown key,
// extra, which is dropped. The notification's payload is free-form, and its keys come back sorted:
// b, a turns into a, b.
const Poll kPolls[] = {
    {"poll_inbox_events", "/bridge/inbox/events", "events",
     R"({"message":"m","title":"t","occurred_at":"o","type":"inbox_new","event_id":"e1","extra":[1]})",
     R"({"event_id":"e1","type":"inbox_new","item_id":null,"occurred_at":"o","title":"t","message":"m","source_url":null,"page_title":null})",
     "Inbox events poll failed"},
    {"poll_desktop_notifications", "/bridge/desktop/notifications/poll", "notifications",
     R"({"id":"n1","type":"k","title":"t","message":"m","payload":{"b":1,"a":2},"source":"s","created_at":"c"})",
     R"({"id":"n1","type":"k","title":"t","message":"m","payload":{"a":2,"b":1},"source":"s","created_at":"c"})",
     "Desktop notifications poll failed"},
};

// Builds a reply with one valid element. The rest is pasted straight after the list, so it must be
// empty or start with a comma: ,"server_time":"T" gives
// {"ok":true,"events":[...],"server_time":"T"}.
std::string with_list(const Poll& p, const std::string& rest) {
  return std::string(R"({"ok":true,")") + p.list_key + R"(":[)" + p.element + "]" + rest + "}";
}

// The answered cursor is next_cursor if it is a string, else server_time, else an empty string; it
// is never null in these answers. An empty next_cursor counts as present, so with server_time "T"
// the cursor stays "" and does not become "T". The server time itself is answered as it came, or
// as null.
TEST_F(EventPollsTest, CursorFallsBackToServerTimeThenEmpty) {
  struct Case {
    const char* name;
    std::string reply_rest;  // after "ok":true and the list
    // The tail of the expected answer, without a leading comma, since the comparison below adds
    // one.
    const char* cursor_and_time;
  };
  const Case cases[] = {
      {"neither", "", R"("next_cursor":"","server_time":null)"},
      {"both null", R"(,"next_cursor":null,"server_time":null)",
       R"("next_cursor":"","server_time":null)"},
      {"server time only", R"(,"server_time":"T")", R"("next_cursor":"T","server_time":"T")"},
      {"empty cursor wins", R"(,"next_cursor":"","server_time":"T")",
       R"("next_cursor":"","server_time":"T")"},
      {"cursor", R"(,"next_cursor":"C","server_time":"T")",
       R"("next_cursor":"C","server_time":"T")"},
  };
  for (const auto& p : kPolls) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(p.command) + ": " + c.name);
      service.on("POST", p.path,
                 CannedReply::text(200, with_list(p, c.reply_rest), "application/json"));
      EXPECT_TRUE(answers(call(p.command), std::string(R"({"ok":true,")") + p.list_key + R"(":[)" +
                                               p.element_written + "]," + c.cursor_and_time + "}"));
    }
  }
}

// A missing list and a null one both read as empty. The second reply sets both keys to null so
// that the same text serves either poll.
TEST_F(EventPollsTest, ReplyWithoutAListAnswersAnEmptyOne) {
  for (const auto& p : kPolls) {
    SCOPED_TRACE(p.command);
    for (const char* reply :
         {R"({"ok":true})", R"({"ok":true,"events":null,"notifications":null})"}) {
      service.on("POST", p.path, CannedReply::text(200, reply, "application/json"));
      EXPECT_TRUE(answers(call(p.command), std::string(R"({"ok":true,")") + p.list_key +
                                               R"(":[],"next_cursor":"","server_time":null})"));
    }
    // ok false under a 200 is not an error: the poll succeeds and hands the flag on to the caller.
    service.on("POST", p.path, CannedReply::text(200, R"({"ok":false})", "application/json"));
    EXPECT_TRUE(answers(call(p.command), std::string(R"({"ok":false,")") + p.list_key +
                                             R"(":[],"next_cursor":"","server_time":null})"));
  }
}

// Pins the defaults and the limits of what is passed on. A missing or null cursor is sent as null,
// but an empty one stays "". For events a missing or null limit becomes 50, while 0 and
// 4294967295, the largest 32-bit unsigned value, go out unchanged. The notifications poll ignores
// a limit from the caller: 100 still sends 50.
TEST_F(EventPollsTest, RequestBodies) {
  struct Case {
    const char* command;
    Json args;
    const char* body;
  };
  // Arguments as the page's JSON text arrives.
  const Case cases[] = {
      {"poll_inbox_events", Json::parse("{}"), R"({"cursor":null,"limit":50})"},
      {"poll_inbox_events", Json::parse(R"({"cursor":null,"limit":null})"),
       R"({"cursor":null,"limit":50})"},
      {"poll_inbox_events", Json::parse(R"({"cursor":"","limit":0})"),
       R"({"cursor":"","limit":0})"},
      {"poll_inbox_events", Json::parse(R"({"cursor":"2026-01-01T00:00:00Z","limit":100})"),
       R"({"cursor":"2026-01-01T00:00:00Z","limit":100})"},
      {"poll_inbox_events", Json::parse(R"({"limit":4294967295})"),
       R"({"cursor":null,"limit":4294967295})"},
      {"poll_desktop_notifications", Json::parse("{}"), R"({"cursor":null,"limit":50})"},
      {"poll_desktop_notifications", Json::parse(R"({"cursor":"c","limit":100})"),
       R"({"cursor":"c","limit":50})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // The record has to hold this case's request alone for the size check and sent[0] below.
    service.clear_requests();
    // The call is meant to fail; the double still records the request, and that is what this test
    // reads.
    EXPECT_FALSE(call(c.command, c.args).has_value());  // unrouted: 404
    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].body, c.body);
  }
}

// The limit must be a whole number that fits 32 unsigned bits: -1, 1.5, the string "50" and
// 4294967296, one past the largest value, are refused. One wrong element in ids refuses the whole
// list, and ids itself may not be left out.
TEST_F(EventPollsTest, BadArgumentsSendNothing) {
  const std::pair<const char*, Json> cases[] = {
      {"poll_inbox_events", {{"cursor", 5}}},
      {"poll_inbox_events", Json::parse(R"({"limit":-1})")},
      {"poll_inbox_events", Json::parse(R"({"limit":4294967296})")},
      {"poll_inbox_events", Json::parse(R"({"limit":1.5})")},
      {"poll_inbox_events", {{"limit", "50"}}},
      {"poll_desktop_notifications", {{"cursor", true}}},
      {"ack_desktop_notifications", Json::object()},
      {"ack_desktop_notifications", {{"ids", {"a", 1}}}},
  };
  for (const auto& [command, args] : cases) {
    SCOPED_TRACE(args.dump());
    auto r = call(command, args);
    // Must be an ASSERT, because the next line reads the error.
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), ::testing::StartsWith("invalid args"));
  }
  // Looked at once after the loop, so a request from any of the cases would show.
  EXPECT_TRUE(service.requests().empty());
}

// Reading is strict here, and one bad element fails the poll instead of being skipped or emptying
// the list. For events, ok is required, a list under the key must be an array, the array form
// needs its 8 elements, and a repeated known key is refused. An empty body fails like any other
// text that is not JSON.
TEST_F(EventPollsTest, UnreadableRepliesFailTheWholePoll) {
  const char* bad_events[] = {
      R"({"ok":true,"events":[{"event_id":"e","type":"t","occurred_at":"o","title":"t"}]})",  // no
                                                                                              // message
      R"({"ok":true,"events":{}})",
      R"({"ok":true,"events":[["e","t",null,"o","t","m",null]]})",  // 7 of 8
      R"({"ok":true,"events":[{"event_id":"e","event_id":"f","type":"t","occurred_at":"o","title":"t","message":"m"}]})",
      R"({"events":[]})",
      R"({"ok":true,"next_cursor":5})",
      R"(not json)",
      "",
  };
  for (const char* body : bad_events) {
    SCOPED_TRACE(body);
    service.on("POST", "/bridge/inbox/events", CannedReply::text(200, body, "application/json"));
    EXPECT_TRUE(fails_with(call("poll_inbox_events"), "Parse error: error decoding response body"));
  }
  // A notification's source must be there and must be a string, so null fails just as a missing
  // one does. The last case repeats payload after a null: the key counts as already seen even
  // though its first value was null.
  const char* bad_notifications[] = {
      R"({"ok":true,"notifications":[{"id":"n","type":"k","title":"t","message":"m","created_at":"c"}]})",  // no source
      R"({"ok":true,"notifications":[{"id":"n","type":"k","title":"t","message":"m","source":null,"created_at":"c"}]})",
      R"({"ok":true,"notifications":[{"id":"n","type":"k","title":"t","message":"m","payload":null,"payload":1,"source":"s","created_at":"c"}]})",
  };
  for (const char* body : bad_notifications) {
    SCOPED_TRACE(body);
    service.on("POST", "/bridge/desktop/notifications/poll",
               CannedReply::text(200, body, "application/json"));
    EXPECT_TRUE(fails_with(call("poll_desktop_notifications"),
                           "Parse error: error decoding response body"));
  }
}

// Array and object elements may stand side by side in one list. In array form the order is
// event_id, type, item_id, occurred_at, title, message, source_url, page_title, so the third
// value, null, is the item_id. Keys are case-sensitive: "Type" is an unknown key and is dropped,
// and neither overrides type nor counts as repeating it.
TEST_F(EventPollsTest, MixedElementFormsAndAbsentPayloadRead) {
  service.on(
      "POST", "/bridge/inbox/events",
      CannedReply::text(
          200,
          R"({"ok":true,"events":[["e2","inbox_completed",null,"o","t","m",null,null],)"
          R"({"event_id":"e3","type":"x","occurred_at":"o","title":"t","message":"m","item_id":"i","Type":"y"}]})",
          "application/json"));
  EXPECT_TRUE(answers(
      call("poll_inbox_events"),
      R"({"ok":true,"events":[{"event_id":"e2","type":"inbox_completed","item_id":null,"occurred_at":"o",)"
      R"("title":"t","message":"m","source_url":null,"page_title":null},{"event_id":"e3","type":"x",)"
      R"("item_id":"i","occurred_at":"o","title":"t","message":"m","source_url":null,"page_title":null}],)"
      R"("next_cursor":"","server_time":null})"));
  // The notification has no payload key, which is allowed, unlike a missing source; it is answered
  // as null.
  service.on(
      "POST", "/bridge/desktop/notifications/poll",
      CannedReply::text(
          200,
          R"({"ok":true,"notifications":[{"id":"n","type":"k","title":"t","message":"m","source":"s","created_at":"c"}]})",
          "application/json"));
  EXPECT_TRUE(answers(
      call("poll_desktop_notifications"),
      R"({"ok":true,"notifications":[{"id":"n","type":"k","title":"t","message":"m","payload":null,)"
      R"("source":"s","created_at":"c"}],"next_cursor":"","server_time":null})"));
}

// A long body is cut before it reaches the error and the log: of 200 characters the first 160
// stay, followed by three dots. Both texts carry the same snippet, and the log line adds the
// poll's own label.
TEST_F(EventPollsTest, FailedStatusIsLoggedAndAnsweredWithTheSnippet) {
  for (const auto& p : kPolls) {
    SCOPED_TRACE(p.command);
    // Created inside the loop so that each poll is checked against its own log lines; ElementsAre
    // below accepts exactly one.
    LogCapture log;
    service.on("POST", p.path, CannedReply::text(503, std::string(200, 'q')));
    std::string snippet = std::string(160, 'q') + "...";
    EXPECT_TRUE(fails_with(call(p.command), "API error: HTTP 503 (" + snippet + ")"));
    EXPECT_THAT(log.lines(), ::testing::ElementsAre(std::string("error|") + p.failure_label +
                                                    " (503): \"" + snippet + "\""));
  }
}

// The ids are sent as given: order and duplicates stay, and an empty list still makes a request.
// The reply is answered as whatever JSON it is, even a bare 7. Since no fixed fields are read, a
// repeated key is no error here and the last value wins: z as 1 and then 2 gives 2.
TEST_F(EventPollsTest, AcknowledgementSendsTheIdsAndAnswersTheReplyUnchanged) {
  struct Case {
    Json ids;
    const char* body;
    const char* reply;
    const char* answer;
  };
  const Case cases[] = {
      {{"b", "a", "b"},
       R"({"ids":["b","a","b"]})",
       R"({"ok":true,"acked":2})",
       R"({"acked":2,"ok":true})"},
      {Json::array(), R"({"ids":[]})", "7", "7"},
      {{"x"}, R"({"ids":["x"]})", R"({"z":1,"z":2})", R"({"z":2})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    service.clear_requests();
    service.on("POST", "/bridge/desktop/notifications/ack",
               CannedReply::text(200, c.reply, "application/json"));
    EXPECT_TRUE(answers(call("ack_desktop_notifications", {{"ids", c.ids}}), c.answer));
    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, c.body);
  }
  // Any JSON will do as a reply, but an empty body is not JSON and fails even with status 200.
  service.on("POST", "/bridge/desktop/notifications/ack", CannedReply::text(200, ""));
  EXPECT_TRUE(fails_with(call("ack_desktop_notifications", {{"ids", {"a"}}}),
                         "Parse error: error decoding response body"));
  // Only the status reaches the caller; the service's "conflict" is not passed on, nor is a body
  // snippet as in the polls.
  service.on("POST", "/bridge/desktop/notifications/ack",
             CannedReply::json(409, {{"error", "conflict"}}));
  EXPECT_TRUE(
      fails_with(call("ack_desktop_notifications", {{"ids", {"a"}}}), "API error: HTTP 409"));
}

}  // namespace
}  // namespace qv::test
