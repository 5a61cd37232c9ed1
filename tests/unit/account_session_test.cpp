// The session credential commands and the older login against the service
// double: what they store, what they send, what they log.
#include "support/command_fixture.hpp"
#include "support/log_capture.hpp"

namespace qv::test {
namespace {

// These tests check the commands that store, replace or drop the session credential: save_session,
// save_api_key, clear_session and auth_login. Each is judged by up to three effects: the values
// left in state, the requests the service recorded, and the lines the log capture collected. The
// fixture here does not sign in, so a test starts without a credential and sets up any earlier
// session itself. Where log lines are checked, the capture is created before the first command so
// that it sees them all.
constexpr char kNotSupported[] =
    "Login not supported in native app. Please use save_api_key with your consumer API key.";

using SessionTest = CommandTest;

// Empty strings must be kept apart from no value at all: both are stored as "", and the following
// request is sent instead of being refused for lack of a session.
TEST_F(SessionTest, SaveSessionStoresValuesAsGivenEmptyOnesIncluded) {
  LogCapture log;
  EXPECT_TRUE(answers(call("save_session", {{"token", ""}, {"user", ""}}), "null"));
  EXPECT_EQ(state.auth_token.copy(), "");
  EXPECT_EQ(state.user_email.copy(), "");
  // Unlike save_api_key, this command writes no log line.
  EXPECT_TRUE(log.lines().empty());
  // An empty credential is a credential: the request goes out carrying it.
  service.on("GET", "/desktop/agents", CannedReply::json(200, {{"ok", true}}));
  EXPECT_TRUE(answers(call("list_team_agents"), "[]"));
  // ("Bearer " on the wire; the double's header parsing trims the space.)
  EXPECT_EQ(service.requests().at(0).header("authorization"), "Bearer");
}

TEST_F(SessionTest, SaveApiKeyStoresTheKeyAndLogsOnlyTheEmail) {
  LogCapture log;
  EXPECT_TRUE(answers(
      call("save_api_key", {{"apiKey", "key-secret"}, {"email", "ada@example.com"}}), "null"));
  EXPECT_EQ(state.auth_token.copy(), "key-secret");
  EXPECT_EQ(state.user_email.copy(), "ada@example.com");
  // Comparing the whole list, not searching it, also rules out any further captured line that
  // might contain the key.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info|API key saved for ada@example.com"});
}

// Token, e-mail and unread count are all set first, so that each reset is a visible change.
TEST_F(SessionTest, ClearSessionLeavesNoCredentialAtAll) {
  LogCapture log;
  sign_in("tok");
  state.user_email.set("ada@example.com");
  state.agent_unread.set(7);
  EXPECT_TRUE(answers(call("clear_session"), "null"));
  // The token must be absent, not "", because an empty token would still count as a credential and
  // let requests go out.
  EXPECT_EQ(state.auth_token.copy(), std::nullopt);
  EXPECT_EQ(state.user_email.copy(), std::nullopt);
  EXPECT_EQ(state.agent_unread.copy(), 0u);
  // On an empty state it succeeds and logs all the same.
  EXPECT_TRUE(answers(call("clear_session"), "null"));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"info|Session cleared", "info|Session cleared"}));
  EXPECT_TRUE(fails_with(call("list_team_agents"), "not_authenticated"));
  // The log was never cleared in this test, so this shows that the refused listing stopped before
  // reaching the network and that clearing the session sends nothing either.
  EXPECT_TRUE(service.requests().empty());
}

// The reply offers both a token and an api_key, and the token is the one answered and stored. The
// answer is a JSON string, which is why the expected text has quotes inside it.
TEST_F(SessionTest, LoginSendsEmailAndPasswordAndStoresTheKey) {
  LogCapture log;
  service.on(
      "POST", "/app/login",
      CannedReply::json(200, {{"token", "tok-1"}, {"api_key", "key-1"}, {"email", "other@x"}}));
  EXPECT_TRUE(answers(call("auth_login", {{"password", "pw secret"}, {"email", "ada@example.com"}}),
                      R"("tok-1")"));
  auto request = service.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, R"({"email":"ada@example.com","password":"pw secret"})");
  EXPECT_EQ(request.header("content-type"), "application/json");
  // A login carries no credential; the header lookup comes back empty when the header is absent.
  EXPECT_FALSE(request.header("authorization"));
  EXPECT_EQ(state.auth_token.copy(), "tok-1");
  // The e-mail the caller gave, not the reply's.
  EXPECT_EQ(state.user_email.copy(), "ada@example.com");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info|Login successful for ada@example.com"});
}

// The api_key is used only when the token member is missing altogether. A token that is present
// but null or a number fails the login even with a usable api_key beside it, and a 401 fails
// although its body holds a good token.
TEST_F(SessionTest, LoginTakesTheTokenElseTheApiKeyOrFailsWithoutStoring) {
  struct Case {
    const char* name;
    CannedReply reply;
    std::optional<std::string> key;  // none: the not-supported text
  };
  const std::vector<Case> cases = {
      {"api key only", CannedReply::json(200, {{"api_key", "key-1"}}), "key-1"},
      {"token null is not passed over",
       CannedReply::json(200, {{"token", nullptr}, {"api_key", "key-1"}}), std::nullopt},
      {"token a number", CannedReply::json(200, {{"token", 5}}), std::nullopt},
      {"neither", CannedReply::json(200, {{"ok", true}}), std::nullopt},
      {"array", CannedReply::json(200, Json::array({"tok"})), std::nullopt},
      {"bare string", CannedReply::json(200, "tok"), std::nullopt},
      {"HTML", CannedReply::text(200, "<html></html>", "text/html"), std::nullopt},
      {"refused whatever the body", CannedReply::json(401, {{"token", "tok-1"}}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier session is put in place for each case, so a failed login can be shown to leave
    // both its token and its e-mail untouched.
    sign_in("before");
    state.user_email.set("before@example.com");
    service.on("POST", "/app/login", c.reply);
    auto r = call("auth_login", {{"email", "ada@example.com"}, {"password", "pw"}});
    if (c.key) {
      EXPECT_TRUE(answers(r, "\"" + *c.key + "\""));
      EXPECT_EQ(state.auth_token.copy(), c.key);
    } else {
      EXPECT_TRUE(fails_with(r, kNotSupported));
      EXPECT_EQ(state.auth_token.copy(), "before");
      EXPECT_EQ(state.user_email.copy(), "before@example.com");
    }
  }
}

// A connection that breaks without a reply has its own message naming the URL, separate from the
// not-supported text given for a refusal or an unusable body. The expected text is built from
// base_url, so it follows whatever address the service double has.
TEST_F(SessionTest, LoginTransportFailureIsANetworkError) {
  CannedReply dropped;
  dropped.drop = true;
  service.on("POST", "/app/login", dropped);
  EXPECT_TRUE(fails_with(
      call("auth_login", {{"email", "a"}, {"password", "p"}}),
      "Network error: error sending request for url (" + service.base_url() + "/app/login)"));
  EXPECT_EQ(state.auth_token.copy(), std::nullopt);
}

}  // namespace
}  // namespace qv::test
