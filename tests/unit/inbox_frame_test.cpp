// What every inbox, notification, tasks and connected-app command shares: the
// no-credential texts with nothing sent, the bearer credential on the wire,
// and transport failures (dropped connections, bodies cut short, time limits).
#include <gmock/gmock.h>

#include "service/service_frame.hpp"
#include "support/command_fixture.hpp"
#include "support/time_limits.hpp"

namespace qv::test {
namespace {

// Puts the inbox, notification, tasks and connected-app commands through the same failures, using
// a table that gives each one's arguments, route and expected texts. The fixture does not sign in
// by itself: the credential tests depend on that, and the connection tests call sign_in first. The
// time-limit tests skip the commands and call send_service directly with a token and a limit of
// their own. Across the tests, a failure before the response head is a network error and one
// during the body is a parse error.
struct FrameCase {
  const char* command;
  // JSON text, parsed anew for each call; it must be valid for the command, or the argument check
  // would answer first.
  const char* args;
  const char* method;
  // The route a reply is registered under, without the query, while target also has the query and
  // is what requests and URLs are compared with.
  const char* path;
  const char* target;  // path and query on the wire
  const char* no_credential;
};

// The texts differ by command and callers see them as they stand: the /app commands answer
// not_authenticated, the /bridge ones a sentence, longer for submit_to_inbox. track_analytics is
// tested apart from the table because it answers null where these fail. For tasks_request, method
// and path come from its own arguments.
const FrameCase kFrameCases[] = {
    {"submit_to_inbox", R"({"payload":{"payload":null}})", "POST", "/bridge/inbox", "/bridge/inbox",
     "Not authenticated \u2014 call save_api_key first"},
    {"list_inbox_items", "{}", "POST", "/bridge/inbox/list", "/bridge/inbox/list",
     "Not authenticated"},
    {"ack_inbox_item", R"({"itemId":"i1"})", "POST", "/bridge/inbox/ack", "/bridge/inbox/ack",
     "Not authenticated"},
    {"poll_inbox_events", "{}", "POST", "/bridge/inbox/events", "/bridge/inbox/events",
     "Not authenticated"},
    {"poll_desktop_notifications", "{}", "POST", "/bridge/desktop/notifications/poll",
     "/bridge/desktop/notifications/poll", "Not authenticated"},
    {"ack_desktop_notifications", R"({"ids":["a"]})", "POST", "/bridge/desktop/notifications/ack",
     "/bridge/desktop/notifications/ack", "Not authenticated"},
    {"list_composio_toolkits", "{}", "GET", "/app/composio/toolkits", "/app/composio/toolkits",
     "not_authenticated"},
    {"get_composio_toolkit_details", R"({"toolkitSlug":"gh"})", "GET",
     "/app/composio/toolkit-details", "/app/composio/toolkit-details?toolkit=gh",
     "not_authenticated"},
    {"connect_composio_app", R"({"toolkitSlug":"gh"})", "POST", "/app/composio/connect",
     "/app/composio/connect", "not_authenticated"},
    {"disconnect_composio_app", R"({"connectedAccountId":"c1"})", "POST",
     "/app/composio/disconnect", "/app/composio/disconnect", "not_authenticated"},
    {"tasks_request", R"({"args":{"method":"GET","path":"/app/tasks"}})", "GET", "/app/tasks",
     "/app/tasks", "not_authenticated"},
};

class FrameTest : public CommandTest {
 protected:
  // The full URL as the transport errors quote it; the base comes from the running double, so it
  // cannot be a constant in the table.
  std::string url_of(const FrameCase& c) const { return service.base_url() + c.target; }
};

TEST_F(FrameTest, WithoutCredentialEachCommandAnswersItsTextAndSendsNothing) {
  for (const auto& c : kFrameCases) {
    SCOPED_TRACE(c.command);
    EXPECT_TRUE(fails_with(call(c.command, Json::parse(c.args)), c.no_credential));
  }
  // Analytics stays silent without a credential: it answers null instead of an error, and the next
  // check shows that it sent nothing either.
  EXPECT_TRUE(answers(call("track_analytics", {{"eventName", "x"}}), "null"));
  EXPECT_TRUE(service.requests().empty());
}

// There is no sign_in here on purpose. With the credential also missing, an answer of invalid args
// proves that the arguments were looked at first.
TEST_F(FrameTest, ArgumentsAreCheckedBeforeTheCredential) {
  auto r = call("ack_inbox_item", Json::object());
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(),
              ::testing::StartsWith("invalid args `itemId` for command `ack_inbox_item`"));
  r = call("track_analytics", {{"eventName", 5}});
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), ::testing::HasSubstr("invalid type: integer `5`, expected a string"));
  // An explicit null source is refused, although the table's submit_to_inbox row leaves source out
  // and gets as far as the credential check.
  r = call("submit_to_inbox", {{"payload", {{"source", nullptr}, {"payload", 1}}}});
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), ::testing::HasSubstr("invalid type: null, expected a string"));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(FrameTest, DroppedConnectionIsANetworkErrorNamingTheUrl) {
  sign_in();
  for (const auto& c : kFrameCases) {
    SCOPED_TRACE(c.command);
    service.clear_requests();
    CannedReply dropped;
    // The double takes in the request before it drops the connection, so the checks below can
    // still read what was sent.
    dropped.drop = true;
    service.on(c.method, c.path, dropped);
    EXPECT_TRUE(fails_with(call(c.command, Json::parse(c.args)),
                           "Network error: error sending request for url (" + url_of(c) + ")"));
    auto sent = service.requests();
    // Exactly one request means that a dropped connection is not retried, which matters for the
    // POST commands.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.method);
    EXPECT_EQ(sent[0].target, c.target);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-123");
    // Holds for the GET rows too, though they have no body to describe.
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
  }
}

TEST_F(FrameTest, UnreachableServiceIsANetworkError) {
  sign_in();
  // Read while the double is still running, to build the URL that the error must name.
  int port = service.port();
  service.stop();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/bridge/inbox/list";
  EXPECT_TRUE(fails_with(call("list_inbox_items"),
                         "Network error: error sending request for url (" + url + ")"));
  // An unreachable service does not surface through analytics either.
  EXPECT_TRUE(answers(call("track_analytics", {{"eventName", "x"}}), "null"));
}

// Covers the seven commands that need the body for their answer; the other four rows are skipped.
// The head arrives with status 200, so the failure shows up only while reading and is reported as
// a parse error, still naming the URL.
TEST_F(FrameTest, BodyCutShortIsAParseErrorForReadStyleCommands) {
  sign_in();
  const char* read_style[] = {"list_inbox_items",
                              "ack_inbox_item",
                              "poll_inbox_events",
                              "poll_desktop_notifications",
                              "ack_desktop_notifications",
                              "list_composio_toolkits",
                              "get_composio_toolkit_details"};
  for (const auto& c : kFrameCases) {
    bool reads = std::find_if(std::begin(read_style), std::end(read_style), [&](const char* n) {
                   // Compares as string_view because two const char pointers would compare
                   // addresses, not text.
                   return std::string_view(n) == c.command;
                 }) != std::end(read_style);
    if (!reads) continue;
    SCOPED_TRACE(c.command);
    CannedReply cut = CannedReply::json(200, {{"ok", true}, {"padding", std::string(4000, 'x')}});
    cut.drop_during_body = true;
    service.on(c.method, c.path, cut);
    EXPECT_TRUE(
        fails_with(call(c.command, Json::parse(c.args)),
                   "Parse error: request or response body error for url (" + url_of(c) + ")"));
  }
}

TEST_F(FrameTest, TimeLimitBeforeTheHeadIsANetworkError) {
  CannedReply slow = CannedReply::json(200, {{"ok", true}});
  slow.delay = std::chrono::seconds(30);  // cut short when the double stops
  service.on("POST", "/bridge/inbox/list", slow);
  // A limit of 200 ms against a delay of 30 s runs out before the head, and the text is the same
  // as for a dropped connection.
  ServiceRequest request{"POST", "/bridge/inbox/list", "{}", std::chrono::milliseconds(200)};
  auto reply = send_service("tok", request);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Network error: error sending request for url (" + service.base_url() +
                               "/bridge/inbox/list)");
}

TEST_F(FrameTest, TimeLimitDuringTheBodyIsAParseError) {
  CannedReply stalled = CannedReply::json(200, {{"ok", true}, {"padding", std::string(4000, 'x')}});
  stalled.stall_body = std::chrono::seconds(30);
  service.on("POST", "/bridge/inbox/list", stalled);
  // The limit has to outlast the head, or send_service itself would fail as in the test before,
  // and yet end within the 30 s stall of the body.
  auto reply = with_limit_past_the_head([&](std::chrono::milliseconds limit) {
    return send_service("tok", ServiceRequest{"POST", "/bridge/inbox/list", "{}", limit});
  });
  // Sending counts as a success once the head is in; the expired limit comes to light only when
  // read_style_json reads the body.
  ASSERT_TRUE(reply);
  auto read = read_style_json(*reply);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Parse error: request or response body error for url (" +
                              service.base_url() + "/bridge/inbox/list)");
}

}  // namespace
}  // namespace qv::test
