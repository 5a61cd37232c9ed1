// The inbox listing (with the unread count it stores) and the acknowledgement.
#include <gmock/gmock.h>

#include "support/account_support.hpp"
#include "support/command_fixture.hpp"
#include "support/log_capture.hpp"

namespace qv::test {
namespace {

// Calls list_inbox_items and ack_inbox_item through the command layer while a service double gives
// canned replies. A test installs a reply, makes the call, then checks the answer or error text,
// the recorded request, or the unread count. That count, state.agent_unread, is shared between
// commands: a good listing writes it, get_app_info reports it and clear_session clears it. Tests
// that compare it across a call therefore seed it first with a number the reply would not produce.
// The constructor signs in, so each test starts with a credential in place.
class InboxItemsTest : public CommandTest {
 protected:
  InboxItemsTest() { sign_in(); }

  // Goes through get_app_info instead of reading state, so the number compared is the one a caller
  // of that command receives. If the call fails, the EXPECT has already marked the test failed, so
  // the 0 returned cannot pass for a real count of zero.
  std::uint32_t unread_via_app_info() {
    auto info = call("get_app_info");
    EXPECT_TRUE(info.has_value());
    return info ? Json::parse(info->text).at("agent_unread").get<std::uint32_t>() : 0;
  }
  // The loops below call this once per case and rely on the newest reply taking the place of the
  // one before.
  void list_replies(CannedReply reply) {
    service.on("POST", "/bridge/inbox/list", std::move(reply));
  }
};

// A printf format whose two %s take the id and the status. Nothing is escaped, so both must be
// plain text that can stand inside a JSON string.
constexpr char kItem[] =
    R"({"id":"%s","payload":{"text":"t","source":"desktop-app"},"status":"%s","created_at":"2026-01-01"})";

std::string item(const std::string& id, const std::string& status) {
  // The fixed text takes fewer than 100 of the 256 bytes. snprintf would cut a very long id or
  // status without a word and leave broken JSON.
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, kItem, id.c_str(), status.c_str());
  return buffer;
}

// The reply has its keys shuffled, lacks four optional ones and carries an unknown one. The answer
// has the record's own order, null for the absent keys and no "extra". The payload is free-form
// JSON and comes out with sorted keys, "source" before "text".
TEST_F(InboxItemsTest, ListingSendsTheFixedBodyAndAnswersTheItemsInDeclarationOrder) {
  list_replies(CannedReply::text(
      200,
      R"({"items":[{"created_at":"c","status":"pending","payload":{"text":"t","source":"s"},"id":"1","extra":1,"tags":["desktop"]}],"ok":true})",
      "application/json"));
  EXPECT_TRUE(answers(
      call("list_inbox_items"),
      R"([{"id":"1","source_url":null,"page_title":null,"selected_text":null,"intent":null,)"
      R"("payload":{"source":"s","text":"t"},"tags":["desktop"],"status":"pending","created_at":"c"}])"));
  auto sent = service.requests();
  // An ASSERT, since the lines below index sent[0].
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, "/bridge/inbox/list");
  EXPECT_EQ(sent[0].body, R"({"limit":50,"status":"pending"})");
}

// The two counts are kept apart because a listing answers items of any status but counts just the
// pending ones.
struct UnreadCase {
  const char* name;
  std::string reply;
  const char* answer_count;  // number of items answered
  std::uint32_t unread;
};

// Status is compared byte for byte. In the mixed case "done", "Pending" and "pending " with its
// trailing blank are answered but not counted, which gives 4 items and 1 unread. An absent or null
// list reads as empty and stores 0.
TEST_F(InboxItemsTest, UnreadCountIsTheNumberOfExactlyPendingItems) {
  const UnreadCase cases[] = {
      {"no items key", R"({"ok":true})", "0", 0},
      {"items null", R"({"ok":true,"items":null})", "0", 0},
      {"empty items", R"({"ok":true,"items":[]})", "0", 0},
      {"mixed statuses",
       R"({"ok":true,"items":[)" + item("a", "pending") + "," + item("b", "done") + "," +
           item("c", "Pending") + "," + item("d", "pending ") + "]}",
       "4", 1},
      {"ok false still counts",
       R"({"ok":false,"items":[)" + item("a", "pending") + "," + item("b", "pending") + "]}", "2",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects 77, so a listing that failed to store its count would show up, also where 0
    // is expected.
    state.agent_unread.set(77);
    list_replies(CannedReply::text(200, c.reply, "application/json"));
    auto r = call("list_inbox_items");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(std::to_string(Json::parse(r->text).size()), c.answer_count);
    EXPECT_EQ(unread_via_app_info(), c.unread);
  }
}

// Used by the listing and the acknowledgement tests; error is the whole text the command must fail
// with.
struct FailureCase {
  const char* name;
  CannedReply reply;
  std::string error;
};

// Two kinds of failure are covered. A status outside the success range, 300 included, gives the
// status and a snippet of the body, cut after 160 characters. A success status with a body that
// does not read as the record gives one fixed parse text, whatever the fault was; an empty 204
// falls under this too.
TEST_F(InboxItemsTest, FailedListingsAnswerTheirTextAndLeaveTheCountAlone) {
  // The lone byte E9 is an e with acute accent in ISO-8859-1 but is not valid UTF-8. The expected
  // C3 A9 therefore shows that the declared charset was used.
  auto latin1 = CannedReply::text(502, "caf\xE9", "text/plain; charset=ISO-8859-1");
  auto quoted_utf8 = CannedReply::text(500, "caf\xC3\xA9", "text/plain; charset=\"utf-8\"");
  // The literal is split because a hex escape takes in as many hex digits as follow, and "b" is
  // one. FF can't occur in UTF-8, so it comes out as the replacement character EF BF BD.
  auto unknown_charset = CannedReply::text(500,
                                           "a\xFF"
                                           "b",
                                           "text/plain; charset=x-no-such");
  // One character over the limit: 161 two-byte characters, 322 bytes. The expected text keeps 160
  // of them, 320 bytes, so a cut counted in bytes would stop at 80 and fail.
  std::string e160 = "";
  for (int i = 0; i < 161; ++i) e160 += "\xC3\xA9";
  std::string first160;
  for (int i = 0; i < 160; ++i) first160 += "\xC3\xA9";
  const FailureCase cases[] = {
      {"text body", CannedReply::text(500, "boom"), "API error: HTTP 500 (boom)"},
      {"empty body", CannedReply::text(500, ""), "API error: HTTP 500 (empty response body)"},
      {"exactly 160", CannedReply::text(503, std::string(160, 'a')),
       "API error: HTTP 503 (" + std::string(160, 'a') + ")"},
      {"161 characters", CannedReply::text(503, std::string(161, 'a')),
       "API error: HTTP 503 (" + std::string(160, 'a') + "...)"},
      {"multi-byte cut at a character", CannedReply::text(500, e160),
       "API error: HTTP 500 (" + first160 + "...)"},
      {"latin-1 charset decoded", latin1, "API error: HTTP 502 (caf\xC3\xA9)"},
      {"quoted utf-8 charset", quoted_utf8, "API error: HTTP 500 (caf\xC3\xA9)"},
      {"unknown charset read as utf-8", unknown_charset,
       "API error: HTTP 500 (a\xEF\xBF\xBD"
       "b)"},
      {"status 300", CannedReply::text(300, "x"), "API error: HTTP 300 (x)"},
      {"401 is not special", CannedReply::json(401, {{"error", "no"}}),
       R"(API error: HTTP 401 ({"error":"no"}))"},
      {"item without created_at",
       CannedReply::text(200, R"({"ok":true,"items":[{"id":"1","payload":1,"status":"pending"}]})"),
       "Parse error: error decoding response body"},
      {"status null",
       CannedReply::text(
           200, R"({"ok":true,"items":[{"id":"1","payload":1,"status":null,"created_at":"c"}]})"),
       "Parse error: error decoding response body"},
      {"no ok", CannedReply::text(200, R"({"items":[]})"),
       "Parse error: error decoding response body"},
      {"repeated key", CannedReply::text(200, R"({"ok":true,"ok":true})"),
       "Parse error: error decoding response body"},
      {"items not a list", CannedReply::text(200, R"({"ok":true,"items":{}})"),
       "Parse error: error decoding response body"},
      {"trailing text", CannedReply::text(200, R"({"ok":true} x)"),
       "Parse error: error decoding response body"},
      {"204 empty", CannedReply::text(204, ""), "Parse error: error decoding response body"},
      {"not json", CannedReply::text(200, "<html>"), "Parse error: error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The replies here hold at most one pending item, so 5 can survive just if the failed listing
    // neither stored a count nor reset it.
    state.agent_unread.set(5);
    list_replies(c.reply);
    EXPECT_TRUE(fails_with(call("list_inbox_items"), c.error));
    EXPECT_EQ(unread_via_app_info(), 5u);
  }
}

TEST_F(InboxItemsTest, FailedStatusIsLoggedWithTheSnippetQuoted) {
  LogCapture log;
  list_replies(CannedReply::text(500, "boom"));
  EXPECT_TRUE(fails_with(call("list_inbox_items"), "API error: HTTP 500 (boom)"));
  // A reply cannot forge a line of its own.
  list_replies(CannedReply::text(500, "x\nerror|Inbox list failed (401): \"forged\""));
  (void)call("list_inbox_items");
  // The line feed in the body is logged as a backslash and an n, and its quotes get a backslash,
  // so two calls give exactly two entries. The last two literals are one string split for width.
  EXPECT_THAT(log.lines(), ::testing::ElementsAre(
                               R"(error|Inbox list failed (500): "boom")",
                               R"(error|Inbox list failed (500): "x\nerror|Inbox list failed )"
                               R"((401): \"forged\"")"));
}

// The order matters: the request must have reached the service before sign-out, and the reply must
// come after it. The held reply has one pending item, so a late store would leave 1 in place of 0.
TEST_F(InboxItemsTest, AListingStillOnItsWayAtSignOutLeavesTheCountCleared) {
  Gate gate;
  service.on(
      "POST", "/bridge/inbox/list",
      gate.holding(CannedReply::text(200, "{\"ok\":true,\"items\":[" + item("a", "pending") + "]}",
                                     "application/json")));
  auto late = start_call(ctx, "list_inbox_items");
  // Without this wait clear_session could run before the listing had sent its request, and the
  // test would no longer cover a reply that arrives late.
  ASSERT_TRUE(service.wait_for_requests(1));
  ASSERT_TRUE(call("clear_session").has_value());
  gate.open();
  EXPECT_TRUE(late.get().has_value()) << "the page still gets its answer";
  EXPECT_EQ(state.agent_unread.copy(), 0u);
}

// The single itemId travels as a one-element "ids" list. Just ok comes back, so "message" is
// dropped and a false ok still resolves. "[true]" is the same record in its array form.
TEST_F(InboxItemsTest, AcknowledgementSendsTheOneIdAndAnswersOk) {
  const std::pair<const char*, const char*> replies[] = {
      {R"({"ok":true})", R"({"ok":true})"},
      {R"({"ok":false,"message":"gone"})", R"({"ok":false})"},
      {"[true]", R"({"ok":true})"},
  };
  for (const auto& [reply, answer] : replies) {
    SCOPED_TRACE(reply);
    // Forgets the earlier rounds, so the size check below counts this call alone.
    service.clear_requests();
    service.on("POST", "/bridge/inbox/ack", CannedReply::text(200, reply, "application/json"));
    EXPECT_TRUE(answers(call("ack_inbox_item", {{"itemId", "it-1"}}), answer));
    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"ids":["it-1"]})");
  }
  // An empty id is passed on as it stands and not refused on this side.
  service.clear_requests();
  EXPECT_TRUE(call("ack_inbox_item", {{"itemId", ""}}).has_value());
  EXPECT_EQ(service.requests().at(0).body, R"({"ids":[""]})");
}

// Unlike the listing, a bad status is reported here without a snippet of the body.
TEST_F(InboxItemsTest, AcknowledgementFailures) {
  const FailureCase cases[] = {
      {"404 whatever its body", CannedReply::json(404, {{"error", "missing"}}),
       "API error: HTTP 404"},
      {"empty object", CannedReply::text(200, "{}"), "Parse error: error decoding response body"},
      {"ok not a boolean", CannedReply::text(200, R"({"ok":"yes"})"),
       "Parse error: error decoding response body"},
      {"empty array", CannedReply::text(200, "[]"), "Parse error: error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.on("POST", "/bridge/inbox/ack", c.reply);
    EXPECT_TRUE(fails_with(call("ack_inbox_item", {{"itemId", "x"}}), c.error));
  }
  // Acknowledging does not count down: the stored 3 is still 3 after a success.
  state.agent_unread.set(3);
  service.on("POST", "/bridge/inbox/ack", CannedReply::json(200, {{"ok", true}}));
  ASSERT_TRUE(call("ack_inbox_item", {{"itemId", "x"}}).has_value());
  EXPECT_EQ(unread_via_app_info(), 3u);
}

}  // namespace
}  // namespace qv::test
