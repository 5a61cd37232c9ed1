// Connected apps: the toolkit list (read with camelCase keys, answered with
// snake_case ones, emptied by one bad toolkit), a toolkit's details, and the
// two reply styles of connect and disconnect.
#include <functional>
#include <span>

#include <gmock/gmock.h>

#include "support/command_fixture.hpp"

namespace qv::test {
namespace {

// Runs the four connected-app commands against a service double and checks what each makes of a
// canned reply. The fixture signs in on construction, so no case here ends at a missing
// credential. Tables of cases go through run_cases, which registers a reply, runs the command and
// compares its answer or its error. The double keeps the requests it receives, so a test can look
// afterwards at what went out: index 0 is the first call's request and back() the last one's.
class ConnectedAppsTest : public CommandTest {
 protected:
  ConnectedAppsTest() { sign_in(); }
};

// One canned reply and what the command should make of it. The optional alone decides which
// outcome is expected, and error is ignored when answer is set. An empty error could not serve as
// the marker, because an empty error text is itself an expected result in the connect cases.
struct ReplyCase {
  const char* name;
  CannedReply reply;
  std::optional<std::string> answer;  // else the error
  std::string error;
};

// Registers each reply on the same route just before the call, so a case relies on the newest
// registration being the one served. Only EXPECT is used, so a failing case does not stop the
// rest, and the trace names it. Requests are not cleared between cases and pile up in table order.
void run_cases(ServiceDouble& service, const char* method, const char* path,
               const std::function<CommandResult()>& call, std::span<const ReplyCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.on(method, path, c.reply);
    auto r = call();
    if (c.answer) {
      EXPECT_TRUE(answers(r, *c.answer));
    } else {
      EXPECT_TRUE(fails_with(r, c.error));
    }
  }
}

// Carries both isConnected true and is_connected false, so the written form shows which spelling
// was read. The second account is in array form, where position decides the field: "GitHub" is
// third and comes out as toolkit_name.
constexpr char kGithub[] =
    R"({"slug":"github","name":"GitHub","isConnected":true,"is_connected":false,"extra":{},"connectedAccounts":[)"
    R"({"id":"ca1","toolkitSlug":"github","displayLabel":"me","status":"active","connectedAt":"t"},)"
    R"(["ca2",null,"GitHub",null,null,null,null]]})";
// The expected form of kGithub: is_connected is true, the unknown key extra is gone, and fields
// the reply left out are written as null rather than dropped.
constexpr char kGithubWritten[] =
    R"({"slug":"github","name":"GitHub","logo":null,"description":null,"is_connected":true,"connected_accounts":[)"
    R"({"id":"ca1","toolkit_slug":"github","toolkit_name":null,"toolkit_logo_url":null,"status":"active","connected_at":"t","display_label":"me"},)"
    R"({"id":"ca2","toolkit_slug":null,"toolkit_name":"GitHub","toolkit_logo_url":null,"status":null,"connected_at":null,"display_label":null}]})";

// Takes the value as raw JSON text, so a case can also pass "null" or "{}" where a list belongs.
std::string toolkits(const std::string& list) {
  return R"({"ok":true,"toolkits":)" + list + "}";
}

TEST_F(ConnectedAppsTest, ToolkitListReplies) {
  // An empty slug is accepted, and the absent name, logo and description read as null.
  const std::string slack = R"({"slug":"","isConnected":false,"connectedAccounts":[]})";
  const std::string slack_written =
      R"({"slug":"","name":null,"logo":null,"description":null,"is_connected":false,"connected_accounts":[]})";
  // Two kinds of bad reply are kept apart. JSON that parses but has the wrong shape answers an
  // empty list, and one bad toolkit or account costs the good ones too: kGithub next to an entry
  // without isConnected gives "[]". A failed status or text that is not JSON is an error, and the
  // 401 case shows that the service's own error text is not passed on. A toolkit in array form
  // needs its six elements; with seven the list comes out empty.
  const ReplyCase cases[] = {
      {"two toolkits",
       CannedReply::text(200, toolkits(std::string("[") + kGithub + "," + slack + "]")),
       std::string("[") + kGithubWritten + "," + slack_written + "]", ""},
      {"array form", CannedReply::text(200, toolkits(R"([["s",null,"L","D",false,[]]])")),
       R"([{"slug":"s","name":null,"logo":"L","description":"D","is_connected":false,"connected_accounts":[]}])",
       ""},
      {"no toolkits key", CannedReply::text(200, R"({"ok":true})"), "[]", ""},
      {"toolkits null", CannedReply::text(200, toolkits("null")), "[]", ""},
      {"toolkits an object", CannedReply::text(200, toolkits("{}")), "[]", ""},
      {"bare array", CannedReply::text(200, std::string("[") + kGithub + "]"), "[]", ""},
      {"one without isConnected empties all",
       CannedReply::text(
           200, toolkits(std::string("[") + kGithub + R"(,{"slug":"x","connectedAccounts":[]}])")),
       "[]", ""},
      {"snake_case keys do not read",
       CannedReply::text(200,
                         toolkits(R"([{"slug":"x","is_connected":true,"connected_accounts":[]}])")),
       "[]", ""},
      {"account without id",
       CannedReply::text(200,
                         toolkits(R"([{"slug":"x","isConnected":true,"connectedAccounts":[{}]}])")),
       "[]", ""},
      {"connectedAccounts null",
       CannedReply::text(200,
                         toolkits(R"([{"slug":"x","isConnected":true,"connectedAccounts":null}])")),
       "[]", ""},
      {"name a number",
       CannedReply::text(
           200, toolkits(R"([{"slug":"x","name":1,"isConnected":true,"connectedAccounts":[]}])")),
       "[]", ""},
      {"seven elements", CannedReply::text(200, toolkits(R"([["s",null,null,null,false,[],1]])")),
       "[]", ""},
      {"null element", CannedReply::text(200, toolkits("[null]")), "[]", ""},
      {"401 with an error text", CannedReply::json(401, {{"error", "expired"}}), std::nullopt,
       "API error: HTTP 401"},
      {"502", CannedReply::text(502, "bad gateway"), std::nullopt, "API error: HTTP 502"},
      {"not json", CannedReply::text(200, "<html>"), std::nullopt,
       "Parse error: error decoding response body"},
      {"empty", CannedReply::text(200, ""), std::nullopt,
       "Parse error: error decoding response body"},
  };
  run_cases(
      service, "GET", "/app/composio/toolkits", [&] { return call("list_composio_toolkits"); },
      cases);
  // The GET goes out without a body.
  EXPECT_EQ(service.requests().at(0).body, "");
}

TEST_F(ConnectedAppsTest, ToolkitDetailsAskWithTheSlugEncodedAndAnswerTheReplyAsIs) {
  service.on("GET", "/app/composio/toolkit-details",
             CannedReply::text(200, R"({"z":[1,{"b":2,"a":1}],"a":null})"));
  // The reply has no fixed shape here: nested values and nulls come through, with object keys
  // expected in sorted order, so z before a is answered as a before z.
  EXPECT_TRUE(answers(call("get_composio_toolkit_details", {{"toolkitSlug", "a b/\xC3\xBC"}}),
                      R"({"a":null,"z":[1,{"a":1,"b":2}]})"));
  // The slug is encoded byte by byte as UTF-8: the space becomes %20, the slash %2F so that it
  // cannot split the value, and the two bytes C3 BC become %C3%BC.
  EXPECT_EQ(service.requests().at(0).target,
            "/app/composio/toolkit-details?toolkit=a%20b%2F%C3%BC");
  const ReplyCase cases[] = {
      {"string", CannedReply::text(200, R"("x")"), R"("x")", ""},
      {"404", CannedReply::json(404, {{"error", "x"}}), std::nullopt, "API error: HTTP 404"},
      {"not json", CannedReply::text(200, "x"), std::nullopt,
       "Parse error: error decoding response body"},
  };
  run_cases(
      service, "GET", "/app/composio/toolkit-details",
      [&] {
        // An empty slug is not refused; the request is still sent, with an empty toolkit
        // parameter.
        return call("get_composio_toolkit_details", {{"toolkitSlug", ""}});
      },
      cases);
  EXPECT_EQ(service.requests().back().target, "/app/composio/toolkit-details?toolkit=");
}

// The body is looked at before the status decides the text, so a 403 can answer the service's own
// error string. That string is used even when empty; the fixed text steps in when error is not a
// string, as with 42, or the body is not JSON. On success an unreadable body is no parse error but
// counts as having no redirect, while an empty redirectUrl string is still an answer.
TEST_F(ConnectedAppsTest, ConnectReadsTheBodyFirstAndAnswersTheRedirectUrl) {
  const ReplyCase cases[] = {
      {"redirect", CannedReply::json(200, {{"redirectUrl", "https://auth.example/x"}}),
       R"("https://auth.example/x")", ""},
      {"empty redirect", CannedReply::json(200, {{"redirectUrl", ""}}), R"("")", ""},
      {"no redirect", CannedReply::json(200, {{"url", "x"}}), std::nullopt,
       "No redirect URL returned"},
      {"redirect not a string", CannedReply::json(201, {{"redirectUrl", 5}}), std::nullopt,
       "No redirect URL returned"},
      {"not json", CannedReply::text(200, "https://x"), std::nullopt, "No redirect URL returned"},
      {"empty 200", CannedReply::text(200, ""), std::nullopt, "No redirect URL returned"},
      {"403 with error", CannedReply::json(403, {{"error", "Plan does not allow"}}), std::nullopt,
       "Plan does not allow"},
      {"400 with empty error", CannedReply::json(400, {{"error", ""}}), std::nullopt, ""},
      {"400 error a number", CannedReply::json(400, {{"error", 42}}), std::nullopt,
       "Failed to create connection link"},
      {"500 not json", CannedReply::text(500, "oops"), std::nullopt,
       "Failed to create connection link"},
  };
  run_cases(
      service, "POST", "/app/composio/connect",
      [&] {
        return call("connect_composio_app", {{"toolkitSlug", "github"}});
      },
      cases);
  // The caller gives only the slug; the command adds the platform itself.
  EXPECT_EQ(service.requests().at(0).body, R"({"platform":"desktop","toolkit":"github"})");
}

// A success status is enough to answer null, whatever the body holds, so "not json" with 200
// passes. On failure the body matters: a string under error becomes the message, while an object
// there or a body that is not JSON gives the fixed text.
TEST_F(ConnectedAppsTest, DisconnectIsAnActionStyleCommand) {
  const ReplyCase cases[] = {
      {"204", CannedReply::text(204, ""), "null", ""},
      {"200 body unread", CannedReply::text(200, "not json"), "null", ""},
      {"404 not json", CannedReply::text(404, "<html>"), std::nullopt, "Failed to disconnect app"},
      {"400 error text", CannedReply::json(400, {{"error", "Unknown account"}}), std::nullopt,
       "Unknown account"},
      {"400 error object", CannedReply::json(400, {{"error", {{"m", 1}}}}), std::nullopt,
       "Failed to disconnect app"},
  };
  run_cases(
      service, "POST", "/app/composio/disconnect",
      [&] {
        return call("disconnect_composio_app", {{"connectedAccountId", "ca 1"}});
      },
      cases);
  // The id travels inside JSON, so its space stays as it is, unlike the slug in the details query.
  EXPECT_EQ(service.requests().at(0).body, R"({"connectedAccountId":"ca 1"})");
}

}  // namespace
}  // namespace qv::test
