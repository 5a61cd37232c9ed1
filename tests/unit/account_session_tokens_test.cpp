// Whose session the sign-in commands act on when accounts follow each other:
// a refresh renews only the stored session, a sign-out ends only the session
// it was made for and goes out with that session's access token, and of two
// sign-ins on their way at once the page and the native side keep the same
// one. Against the service double, over real HTTP.
#include "support/account_support.hpp"
#include "support/command_fixture.hpp"

namespace qv::test {
namespace {

using testing::RecordedRequest;

constexpr char kExchangePath[] = "/app/auth/desktop/exchange";
constexpr char kRefreshPath[] = "/app/auth/desktop/refresh";
constexpr char kLogoutPath[] = "/app/auth/desktop/logout";
constexpr char kRefreshNotKept[] =
    "Desktop auth refresh failed: the session changed, so the renewed token was not kept";

// The service's side for any number of accounts: the code "code-X" signs in
// as X with the access token "tok-X", the refresh token "ref-X" and the
// e-mail "X@example.com"; a refresh of "ref-..." answers the same tokens
// with "+" appended to both; a sign-out answers ok.
CannedReply account_tokens(const RecordedRequest& request) {
  auto body = Json::parse(request.body);
  if (request.path == kExchangePath) {
    auto account = body.at("code").get<std::string>().substr(5);
    return CannedReply::json(200, {{"ok", true},
                                   {"access_token", "tok-" + account},
                                   {"refresh_token", "ref-" + account},
                                   {"user", {{"email", account + "@example.com"}}}});
  }
  if (request.path == kRefreshPath) {
    auto renewed = body.at("refresh_token").get<std::string>().substr(4) + "+";
    return CannedReply::json(
        200,
        {{"ok", true}, {"access_token", "tok-" + renewed}, {"refresh_token", "ref-" + renewed}});
  }
  return CannedReply::json(200, {{"ok", true}});
}

Json exchange_args(const std::string& account) {
  return {{"challengeId", "ch"},
          {"code", "code-" + account},
          {"codeVerifier", "ver"},
          {"platform", "linux"},
          {"deviceName", "Desktop linux"}};
}

// One command of a case's story, which must succeed.
struct Step {
  const char* command;
  Json args;
};

Step exchange(const std::string& account) {
  return {"desktop_auth_exchange", exchange_args(account)};
}
Step refresh(const std::string& token) {
  return {"desktop_auth_refresh", {{"refreshToken", token}}};
}
Step restore(const std::string& token) {
  return {"save_session", {{"token", token}, {"user", "restored@example.com"}}};
}
Step api_key(const std::string& key) {
  return {"save_api_key", {{"apiKey", key}, {"email", "key@example.com"}}};
}
Step older_login() {
  return {"auth_login", {{"email", "login@example.com"}, {"password", "pw"}}};
}

class SessionTokensTest : public CommandTest {
 protected:
  SessionTokensTest() {
    for (const char* path : {kExchangePath, kRefreshPath, kLogoutPath}) {
      service.on("POST", path, account_tokens);
    }
    service.on("POST", "/app/login", CannedReply::json(200, {{"token", "key-L"}}));
    service.on("GET", "/desktop/agents", CannedReply::json(200, {{"ok", true}}));
  }

  // Each case starts from no session at all.
  void start_case() {
    ASSERT_TRUE(call("clear_session").has_value());
    service.clear_requests();
  }

  void run(const std::vector<Step>& steps) {
    for (const auto& step : steps) {
      SCOPED_TRACE(step.command);
      auto r = call(step.command, step.args);
      ASSERT_TRUE(r.has_value()) << r.error();
    }
  }

  // The credential the next signed-in request carries.
  std::optional<std::string> next_request_credential() {
    service.clear_requests();
    call("list_team_agents");
    auto listed = service.requests_to("GET", "/desktop/agents");
    if (listed.empty()) return std::nullopt;
    return listed[0].header("authorization");
  }
};

// A refresh stores only while the refresh token it renewed is still the
// session's: one made with account A's token after B signed in (or with a
// token already renewed, or with no session at all) stores nothing and says
// so, and the next request still carries B's credential.
TEST_F(SessionTokensTest, ARefreshRenewsOnlyTheStoredSession) {
  struct Case {
    const char* name;
    std::vector<Step> before;
    std::string refresh_token;
    std::optional<std::string> stored;  // the credential afterwards
    std::optional<std::string> email;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"A's token after B's sign-in",
       {exchange("A"), exchange("B")},
       "ref-A",
       "tok-B",
       "B@example.com",
       false},
      {"a restored session's token after B's sign-in",
       {restore("tok-A"), exchange("B")},
       "ref-A",
       "tok-B",
       "B@example.com",
       false},
      {"A's token after an API key",
       {exchange("A"), api_key("key-K")},
       "ref-A",
       "key-K",
       "key@example.com",
       false},
      {"A's token after the older login",
       {exchange("A"), older_login()},
       "ref-A",
       "key-L",
       "login@example.com",
       false},
      {"a token already renewed",
       {exchange("B"), refresh("ref-B")},
       "ref-B",
       "tok-B+",
       "B@example.com",
       false},
      {"no session", {}, "ref-A", std::nullopt, std::nullopt, false},
      {"the session's own token", {exchange("B")}, "ref-B", "tok-B+", "B@example.com", true},
      {"the renewed token",
       {exchange("B"), refresh("ref-B")},
       "ref-B+",
       "tok-B++",
       "B@example.com",
       true},
      // The page's own credential, whose refresh token the page keeps: the
      // start-up restore renews it.
      {"a restored session", {restore("tok-A")}, "ref-A", "tok-A+", "restored@example.com", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_case();
    run(c.before);
    auto r = call("desktop_auth_refresh", {{"refreshToken", c.refresh_token}});
    if (c.kept) {
      EXPECT_TRUE(r.has_value());
    } else {
      EXPECT_TRUE(fails_with(r, kRefreshNotKept));
    }
    EXPECT_EQ(state.auth_token.copy(), c.stored);
    EXPECT_EQ(state.user_email.copy(), c.email);
    if (c.stored) {
      EXPECT_EQ(next_request_credential(), "Bearer " + *c.stored);
    }
  }
}

// A sign-out made with a refresh token goes out with the access token of the
// session that token belongs to (none when this run does not know it, never
// another session's) and ends the stored session only when it was made for
// it.
TEST_F(SessionTokensTest, ASignOutEndsOnlyTheSessionItWasMadeFor) {
  struct Case {
    const char* name;
    std::vector<Step> before;
    std::string refresh_token;
    std::optional<std::string> authorization;
    std::optional<std::string> stored;  // the credential afterwards
  };
  const std::vector<Case> cases = {
      {"A's after B's sign-in", {exchange("A"), exchange("B")}, "ref-A", "Bearer tok-A", "tok-B"},
      {"A's after an API key", {exchange("A"), api_key("key-K")}, "ref-A", "Bearer tok-A", "key-K"},
      {"a restored session's after B's sign-in",
       {restore("tok-A"), exchange("B")},
       "ref-A",
       std::nullopt,
       "tok-B"},
      {"A's renewed after B's sign-in",
       {exchange("A"), refresh("ref-A"), exchange("B")},
       "ref-A+",
       "Bearer tok-A+",
       "tok-B"},
      {"the stored session's",
       {exchange("A"), exchange("B")},
       "ref-B",
       "Bearer tok-B",
       std::nullopt},
      {"a restored session's", {restore("tok-A")}, "ref-A", "Bearer tok-A", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_case();
    run(c.before);
    auto email_before = state.user_email.copy();
    service.clear_requests();
    EXPECT_TRUE(answers(call("desktop_auth_logout", {{"refreshToken", c.refresh_token}}),
                        R"({"ok":true,"revoked":null})"));
    auto sent = service.requests_to("POST", kLogoutPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), c.authorization);
    EXPECT_EQ(state.auth_token.copy(), c.stored);
    EXPECT_EQ(state.user_email.copy(), c.stored ? email_before : std::nullopt);
  }
}

// A sign-out of A still on its way when B's sign-in is stored: its reply
// ends nothing, and a refresh that B began after signing in is kept.
TEST_F(SessionTokensTest, ASignOutAnsweredAfterAnotherSignInLeavesThatSessionAlone) {
  Gate logout_gate;
  Gate refresh_gate;
  service.on("POST", kLogoutPath, logout_gate.holding_when("ref-A", account_tokens));
  service.on("POST", kRefreshPath, refresh_gate.holding_when("ref-B", account_tokens));
  run({exchange("A")});
  state.agent_unread.set(2);

  auto logout = start_call(ctx, "desktop_auth_logout", {{"refreshToken", "ref-A"}});
  ASSERT_TRUE(service.wait_for_requests(2));
  run({exchange("B")});
  auto renewal = start_call(ctx, "desktop_auth_refresh", {{"refreshToken", "ref-B"}});
  ASSERT_TRUE(service.wait_for_requests(4));

  logout_gate.open();
  EXPECT_TRUE(logout.get().has_value());
  auto sent = service.requests_to("POST", kLogoutPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-A");
  EXPECT_EQ(state.auth_token.copy(), "tok-B");
  EXPECT_EQ(state.user_email.copy(), "B@example.com");
  EXPECT_EQ(state.agent_unread.copy(), 2u);
  refresh_gate.open();
  EXPECT_TRUE(renewal.get().has_value());
  EXPECT_EQ(state.auth_token.copy(), "tok-B+");
  EXPECT_EQ(next_request_credential(), "Bearer tok-B+");
}

// Of two code exchanges on their way at once, the one answered first is
// kept; the other answers an error, never its tokens, so the page cannot go
// on with an account the native side does not hold.
TEST_F(SessionTokensTest, OfTwoOverlappingSignInsTheOneNotKeptAnswersAnError) {
  for (const auto& [first, second] : {std::pair{"A", "B"}, std::pair{"B", "A"}}) {
    SCOPED_TRACE(std::string(first) + " answered first");
    start_case();
    Gate first_gate;
    Gate second_gate;
    service.on("POST", kExchangePath,
               first_gate.holding_when(
                   std::string("code-") + first,
                   second_gate.holding_when(std::string("code-") + second, account_tokens)));
    auto earlier = start_call(ctx, "desktop_auth_exchange", exchange_args("A"));
    auto later = start_call(ctx, "desktop_auth_exchange", exchange_args("B"));
    ASSERT_TRUE(service.wait_for_requests(2));
    auto& first_answer = std::string_view(first) == "A" ? earlier : later;
    auto& second_answer = std::string_view(first) == "A" ? later : earlier;

    first_gate.open();
    auto kept = first_answer.get();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(Json::parse(kept->text).at("access_token"), std::string("tok-") + first);
    second_gate.open();
    EXPECT_TRUE(fails_with(second_answer.get(), "Login failed: another sign-in completed first"));
    EXPECT_EQ(state.auth_token.copy(), std::string("tok-") + first);
    EXPECT_EQ(state.user_email.copy(), std::string(first) + "@example.com");
    EXPECT_EQ(next_request_credential(), std::string("Bearer tok-") + first);
  }
}

}  // namespace
}  // namespace qv::test
