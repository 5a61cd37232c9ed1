// The desktop browser sign-in commands against the service double: their
// requests, their answers and failure texts, what they store, and the rule
// that signing out wins over a reply still on its way.
#include "support/account_support.hpp"
#include "support/command_fixture.hpp"
#include "support/log_capture.hpp"

namespace qv::test {
namespace {

using testing::RecordedRequest;

// Expected both when a sign-out and when another sign-in overtakes a refresh, which is why the
// text speaks only of a changed session.
constexpr char kRefreshNotKept[] =
    "Desktop auth refresh failed: the session changed, so the renewed token was not kept";
// Expected from an exchange or an older login that another sign-in overtook. One overtaken by a
// sign-out is still answered without an error.
constexpr char kAnotherSignInFirst[] = "Login failed: another sign-in completed first";

// The reply leaves out expires_at and refresh_expires_at and adds "undeclared" and user.x, so one
// object exercises both missing and unknown keys.
const Json kExchangeReply = {{"access_token", "acc-1"},
                             {"refresh_token", "ref-1"},
                             {"ok", true},
                             {"token_type", "Bearer"},
                             {"user", {{"email", "ada@example.com"}, {"user_id", "u1"}, {"x", 1}}},
                             {"undeclared", "dropped"}};
// What kExchangeReply becomes: the two missing expiry keys turn into null, while "undeclared" and
// user.x are gone.
const char kExchangeAnswer[] =
    R"({"ok":true,"access_token":"acc-1","refresh_token":"ref-1","token_type":"Bearer",)"
    R"("expires_at":null,"refresh_expires_at":null,"user":{"email":"ada@example.com","user_id":"u1"}})";

// Argument names are camel case and the request body uses snake case, so challengeId "ch-1" is
// sent as "challenge_id":"ch-1".
const Json kExchangeArgs = {{"challengeId", "ch-1"},
                            {"code", "code-1"},
                            {"codeVerifier", "ver-1"},
                            {"platform", "linux"},
                            {"deviceName", "Desktop linux"}};

class SigninTest : public CommandTest {
 protected:
  // Counts every request since the last clear_requests(). The check is an EXPECT because ASSERT
  // cannot be used in a function that returns a value, and the empty request returned when none
  // came keeps front() from being called on an empty vector.
  RecordedRequest only_request() {
    auto all = service.requests();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? RecordedRequest{} : all.front();
  }
};

// One successful round trip: the body is compared as text, so the order of its keys matters as
// well as their values.
struct RequestCase {
  const char* command;
  Json args;
  const char* path;
  std::string body;  // "{base}" stands for the base URL
  Json reply;
  const char* answer;
  // A refresh renews a stored session: the page's own, here.
  bool restored_session = false;
};

// Bodies have their keys in alphabetical order whatever the order of the arguments: stateValue is
// given second to start, yet "state" comes last. In the answers a declared key the reply lacks
// becomes null, such as "revoked" for logout, and the user that the refresh reply carries is left
// out.
TEST_F(SigninTest, EachCommandSendsItsBodyInKeyOrderAndAnswersTheRewrittenReply) {
  const std::vector<RequestCase> cases = {
      {"desktop_auth_start",
       {{"codeChallenge", "cc"},
        {"stateValue", "st"},
        {"platform", "linux"},
        {"deviceName", "Desktop linux"}},
       "/app/auth/desktop/start",
       R"({"app_base_url":"{base}","code_challenge":"cc","device_name":"Desktop linux",)"
       R"("platform":"linux","redirect_uri":"quorvane://auth/callback","state":"st"})",
       {{"state", "s2"},
        {"connect_url", "https://x/c"},
        {"challenge_id", "c1"},
        {"ok", true},
        {"more", 1}},
       R"({"ok":true,"challenge_id":"c1","state":"s2","connect_url":"https://x/c","expires_at":null})"},
      {"desktop_auth_exchange", kExchangeArgs, "/app/auth/desktop/exchange",
       R"({"challenge_id":"ch-1","code":"code-1","code_verifier":"ver-1","device_name":"Desktop linux","platform":"linux"})",
       kExchangeReply, kExchangeAnswer},
      {"desktop_auth_refresh",
       {{"refreshToken", "ref-0"}},
       "/app/auth/desktop/refresh",
       R"({"refresh_token":"ref-0"})",
       {{"ok", true},
        {"access_token", "acc-2"},
        {"refresh_token", "ref-2"},
        {"user", {{"email", "x"}}}},
       R"({"ok":true,"access_token":"acc-2","refresh_token":"ref-2","token_type":null,"expires_at":null,"refresh_expires_at":null})",
       true},
      {"desktop_auth_logout",
       {{"refreshToken", "ref-0"}},
       "/app/auth/desktop/logout",
       R"({"refresh_token":"ref-0"})",
       {{"ok", true}},
       R"({"ok":true,"revoked":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Drops what the row before stored. Without this the logout row would carry the token from an
    // earlier row and fail the authorization check at the end.
    call("clear_session");
    if (c.restored_session) call("save_session", {{"token", "acc-0"}, {"user", ""}});
    // only_request() must count this row's request alone.
    service.clear_requests();
    service.on("POST", c.path, CannedReply::json(200, c.reply));
    EXPECT_TRUE(answers(call(c.command, c.args), c.answer));
    auto request = only_request();
    std::string body = c.body;
    // The double's address is known only at run time, so it is put in here. The 6 is the length of
    // "{base}", and just the first one is replaced; the start row is the only one that has it.
    if (auto at = body.find("{base}"); at != std::string::npos)
      body.replace(at, 6, service.base_url());
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.header("content-type"), "application/json");
    // No default headers: neither the JSON Accept header nor a credential.
    EXPECT_NE(request.header("accept"), "application/json");
    // The refresh row has "acc-0" stored at this point, so this also shows that a refresh does not
    // send the stored credential. Logout does send one, but this row has none.
    EXPECT_FALSE(request.header("authorization"));
  }
}

// An empty string counts as a given value in both directions: it is sent as "" and not dropped,
// and an empty challenge_id or connect_url in the reply is accepted. Only the absent expires_at
// turns into null.
TEST_F(SigninTest, StartSendsEmptyArgumentsAsEmptyStrings) {
  service.on("POST", "/app/auth/desktop/start",
             CannedReply::json(
                 200, {{"ok", true}, {"challenge_id", ""}, {"state", ""}, {"connect_url", ""}}));
  auto r = call("desktop_auth_start",
                {{"codeChallenge", ""}, {"stateValue", ""}, {"platform", ""}, {"deviceName", ""}});
  EXPECT_TRUE(
      answers(r, R"({"ok":true,"challenge_id":"","state":"","connect_url":"","expires_at":null})"));
  EXPECT_EQ(
      only_request().body,
      R"({"app_base_url":")" + service.base_url() +
          R"(","code_challenge":"","device_name":"","platform":"","redirect_uri":"quorvane://auth/callback","state":""})");
}

struct FailureCase {
  const char* name;
  CannedReply reply;
  std::string error;  // "{url}" stands for the request URL
};

// The kind of failure decides the text. A status outside 2xx gives the HTTP code and the body, a
// 2xx reply that cannot be read as the expected record gives a parse error, and a connection lost
// before any reply gives a network error.
TEST_F(SigninTest, FailuresAnswerTheirTextsAndStoreNothing) {
  const std::string url = service.base_url() + "/app/auth/desktop/exchange";
  // 12 + 5000 + 14 = 5026 bytes, which is over the 4096 byte limit on quoted bodies.
  const std::string html = "<html><body>" + std::string(5000, 'x') + "</body></html>";
  // 4 KiB of text: one "a", then two-byte characters up to the limit.
  std::string e_acute;
  // 3000 characters of two bytes make 6000 bytes, well past the limit.
  for (int i = 0; i < 3000; ++i) e_acute += "\xC3\xA9";
  // 1 + 4094 = 4095 bytes, one short of the limit: the next character would take bytes 4096 and
  // 4097, and a character is never split, so it is left out whole.
  const std::string cut_at_character = "a" + e_acute.substr(0, 4094);
  // A body of exactly 4096 bytes is quoted without "...", which marks only text that was cut.
  // Bodies are turned into UTF-8 first: 0xE9 in ISO-8859-1 becomes C3 A9, and a byte that does not
  // decode becomes the replacement character EF BF BD. The literals around "b" are split because a
  // hex escape would otherwise take the b as one more digit.
  const std::vector<FailureCase> cases = {
      {"status and body", CannedReply::text(401, "nope"),
       "Desktop auth exchange failed: HTTP 401 (nope)"},
      {"empty body", CannedReply::text(500, ""), "Desktop auth exchange failed: HTTP 500 ()"},
      {"long page cut after 4 KiB", CannedReply::text(502, html, "text/html"),
       "Desktop auth exchange failed: HTTP 502 (" + html.substr(0, 4096) + "...)"},
      {"exactly 4 KiB", CannedReply::text(502, html.substr(0, 4096), "text/html"),
       "Desktop auth exchange failed: HTTP 502 (" + html.substr(0, 4096) + ")"},
      {"cut at a character boundary", CannedReply::text(502, "a" + e_acute),
       "Desktop auth exchange failed: HTTP 502 (" + cut_at_character + "...)"},
      {"other character set", CannedReply::text(400, "caf\xE9", "text/plain; charset=ISO-8859-1"),
       "Desktop auth exchange failed: HTTP 400 (caf\xC3\xA9)"},
      {"bytes that do not decode",
       CannedReply::text(400,
                         "a\xFF"
                         "b"),
       "Desktop auth exchange failed: HTTP 400 (a\xEF\xBF\xBD"
       "b)"},
      {"missing refresh token", CannedReply::json(200, {{"ok", true}, {"access_token", "a"}}),
       "Parse error: error decoding response body"},
      {"missing access token", CannedReply::json(200, {{"ok", true}, {"refresh_token", "r"}}),
       "Parse error: error decoding response body"},
      {"missing ok", CannedReply::json(200, {{"access_token", "a"}, {"refresh_token", "r"}}),
       "Parse error: error decoding response body"},
      {"not JSON", CannedReply::text(200, "<html>"), "Parse error: error decoding response body"},
      {"empty 2xx body", CannedReply::text(200, ""), "Parse error: error decoding response body"},
      {"trailing text",
       CannedReply::text(200, R"({"ok":true,"access_token":"a","refresh_token":"r"} x)"),
       "Parse error: error decoding response body"},
      {"repeated key",
       CannedReply::text(
           200, R"({"ok":true,"access_token":"a","access_token":"b","refresh_token":"r"})"),
       "Parse error: error decoding response body"},
      {"user e-mail of the wrong type",
       CannedReply::json(
           200,
           {{"ok", true}, {"access_token", "a"}, {"refresh_token", "r"}, {"user", {{"email", 5}}}}),
       "Parse error: error decoding response body"},
      {"body cut off",
       [] {
         // The JSON is complete and valid, so the broken transfer is the only reason this row can
         // fail.
         auto r = CannedReply::text(200, R"({"ok":true,"access_token":"a","refresh_token":"r"})");
         // The status has already arrived when the body breaks off, so this is reported as a parse
         // error, unlike the dropped connection in the next row.
         r.drop_during_body = true;
         return r;
       }(),
       "Parse error: request or response body error for url ({url})"},
      {"connection dropped",
       [] {
         CannedReply r;
         r.drop = true;
         return r;
       }(),
       "Network error: error sending request for url ({url})"},
  };
  // Set once before the loop, because each row has to leave both values as they are. The replies
  // use other tokens, such as "a", so a stray store would show.
  sign_in("kept");
  state.user_email.set("kept@example.com");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Relies on a later on() for the same method and path taking the place of the earlier one.
    service.on("POST", "/app/auth/desktop/exchange", c.reply);
    std::string error = c.error;
    // 5 is the length of "{url}". Rows without the placeholder are compared as written.
    if (auto at = error.find("{url}"); at != std::string::npos) error.replace(at, 5, url);
    EXPECT_TRUE(fails_with(call("desktop_auth_exchange", kExchangeArgs), error));
    EXPECT_EQ(state.auth_token.copy(), "kept");
    EXPECT_EQ(state.user_email.copy(), "kept@example.com");
  }
}

// A 2xx reply that says "ok": false, or holds no access token, grants no
// session: nothing is stored and the answer says why (the service's own
// "error" text when it gives one, cut like every sign-in failure).
TEST_F(SigninTest, AReplyThatGrantsNoSessionIsAFailure) {
  struct Case {
    const char* name;
    const char* command;
    const char* path;
    Json reply;
    std::string error;
  };
  const std::string long_error(5000, 'x');
  const Json tokens = {{"access_token", "acc-x"}, {"refresh_token", "ref-x"}};
  // Refused replies still carry both tokens, so the refusal has to come from "ok": false. Without
  // them an exchange would fail earlier, with a parse error for the missing token. The argument is
  // a copy, and tokens itself stays unchanged.
  auto with_tokens = [&](Json reply) {
    reply.update(tokens);
    return reply;
  };
  const char* exchange = "/app/auth/desktop/exchange";
  const char* refresh = "/app/auth/desktop/refresh";
  // An "error" that is empty or not a string, such as 7, counts as no reason and gives the fixed
  // text. For the older login "ok" may be absent, as in the last row, but a false one is looked at
  // before the key: {"ok": false} without a token reads as not accepted, not as a reply without an
  // access token.
  const std::vector<Case> cases = {
      {"exchange refused with a reason", "desktop_auth_exchange", exchange,
       with_tokens({{"ok", false}, {"error", "code expired"}}), "Login failed: code expired"},
      {"exchange refused with a long reason", "desktop_auth_exchange", exchange,
       with_tokens({{"ok", false}, {"error", long_error}}),
       "Login failed: " + long_error.substr(0, 4096) + "..."},
      {"exchange refused without a reason", "desktop_auth_exchange", exchange,
       with_tokens({{"ok", false}}), "Login failed: the service did not accept the sign-in"},
      {"exchange refused with an empty reason", "desktop_auth_exchange", exchange,
       with_tokens({{"ok", false}, {"error", ""}}),
       "Login failed: the service did not accept the sign-in"},
      {"exchange refused with a reason that is no text", "desktop_auth_exchange", exchange,
       with_tokens({{"ok", false}, {"error", 7}}),
       "Login failed: the service did not accept the sign-in"},
      {"exchange with an empty access token",
       "desktop_auth_exchange",
       exchange,
       {{"ok", true}, {"access_token", ""}, {"refresh_token", "ref-x"}},
       "Login failed: the service's reply holds no access token"},
      {"refresh refused with a reason", "desktop_auth_refresh", refresh,
       with_tokens({{"ok", false}, {"error", "revoked"}}), "Desktop auth refresh failed: revoked"},
      {"refresh refused without a reason", "desktop_auth_refresh", refresh,
       with_tokens({{"ok", false}}),
       "Desktop auth refresh failed: the service did not renew the session"},
      {"refresh with an empty access token",
       "desktop_auth_refresh",
       refresh,
       {{"ok", true}, {"access_token", ""}, {"refresh_token", "ref-x"}},
       "Desktop auth refresh failed: the service's reply holds no access token"},
      {"older login refused with a reason",
       "auth_login",
       "/app/login",
       {{"ok", false}, {"error", "wrong password"}, {"token", "key-x"}},
       "Login failed: wrong password"},
      {"older login refused without a key",
       "auth_login",
       "/app/login",
       {{"ok", false}},
       "Login failed: the service did not accept the sign-in"},
      {"older login with an empty key",
       "auth_login",
       "/app/login",
       {{"token", ""}},
       "Login failed: the service's reply holds no access token"},
  };
  // One set of arguments serves all three commands, since keys a command does not use are ignored.
  const Json args = {{"challengeId", "ch-1"},      {"code", "code-1"},  {"codeVerifier", "ver-1"},
                     {"platform", "linux"},        {"deviceName", "d"}, {"refreshToken", "ref-0"},
                     {"email", "ada@example.com"}, {"password", "pw"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stores the token and the e-mail together before each row, so both checks below start from
    // known values whatever the row before did.
    ASSERT_TRUE(call("save_session", {{"token", "kept"}, {"user", "kept@example.com"}}));
    service.on("POST", c.path, CannedReply::json(200, c.reply));
    EXPECT_TRUE(fails_with(call(c.command, args), c.error));
    EXPECT_EQ(state.auth_token.copy(), "kept");
    EXPECT_EQ(state.user_email.copy(), "kept@example.com");
  }
  // An empty refresh token still comes with a sign-in: the page decides what
  // to keep of it.
  service.on(
      "POST", exchange,
      CannedReply::json(200, {{"ok", true}, {"access_token", "acc"}, {"refresh_token", ""}}));
  // An empty refresh token is not the same as a missing one: a reply without the key fails with a
  // parse error and stores nothing.
  EXPECT_TRUE(call("desktop_auth_exchange", args).has_value());
  EXPECT_EQ(state.auth_token.copy(), "acc");
}

// The exchange is left out because the failure cases above already check its name.
TEST_F(SigninTest, EachCommandNamesItselfInItsFailureText) {
  const std::vector<std::pair<const char*, const char*>> commands = {
      {"desktop_auth_start", "start"},
      {"desktop_auth_refresh", "refresh"},
      {"desktop_auth_logout", "logout"}};
  const Json args = {{"codeChallenge", "c"},
                     {"stateValue", "s"},
                     {"platform", "p"},
                     {"deviceName", "d"},
                     {"refreshToken", "r"}};
  // The step is both the end of the path and the word in the text: "refresh" is served at
  // /app/auth/desktop/refresh and gives "Desktop auth refresh failed".
  for (const auto& [command, step] : commands) {
    SCOPED_TRACE(command);
    service.on("POST", std::string("/app/auth/desktop/") + step, CannedReply::text(403, "no"));
    EXPECT_TRUE(fails_with(call(command, args),
                           std::string("Desktop auth ") + step + " failed: HTTP 403 (no)"));
  }
}

// Nobody is signed in here, so this also shows that a refresh goes to the network without a stored
// session.
TEST_F(SigninTest, ConnectionRefusedIsANetworkError) {
  ScopedEnv base("DESKTOP_QV_BASE_URL", "http://127.0.0.1:1");
  EXPECT_TRUE(fails_with(call("desktop_auth_refresh", {{"refreshToken", "r"}}),
                         "Network error: error sending request for url "
                         "(http://127.0.0.1:1/app/auth/desktop/refresh)"));
}

// user holds a whole fragment to merge into the reply, with its "user" key, and not just the user
// record.
struct ExchangeStoreCase {
  const char* name;
  Json user;  // null: no "user" key
  std::optional<std::string> email_after;
};

// A missing or null user, or one without an e-mail, keeps the address stored before. An empty
// e-mail is a value like any other and overwrites it with "".
TEST_F(SigninTest, ExchangeStoresTheTokenAndTheUserEmailOnlyWhenTheReplyHasOne) {
  const std::vector<ExchangeStoreCase> cases = {
      {"no user", nullptr, "before@example.com"},
      {"user null", Json::object({{"user", nullptr}}), "before@example.com"},
      {"user without e-mail", Json::object({{"user", Json::object()}}), "before@example.com"},
      {"empty e-mail", Json::object({{"user", {{"email", ""}}}}), ""},
      {"e-mail", Json::object({{"user", {{"email", "new@example.com"}}}}), "new@example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row must store "acc" itself; the one left by the row before would satisfy the check
    // otherwise.
    state.auth_token.set(std::nullopt);
    state.user_email.set("before@example.com");
    Json reply = {{"ok", true}, {"access_token", "acc"}, {"refresh_token", "r"}};
    // The "no user" row holds null, which has no keys to merge.
    if (c.user.is_object()) reply.update(c.user);
    service.on("POST", "/app/auth/desktop/exchange", CannedReply::json(200, reply));
    ASSERT_TRUE(call("desktop_auth_exchange", kExchangeArgs).has_value());
    EXPECT_EQ(state.auth_token.copy(), "acc");
    EXPECT_EQ(state.user_email.copy(), c.email_after);
  }
}

// The e-mail and the unread count belong to the same user before and after a refresh, so they must
// survive it, while a logout clears them.
TEST_F(SigninTest, RefreshReplacesOnlyTheToken) {
  sign_in("old");
  state.user_email.set("ada@example.com");
  state.agent_unread.set(4);
  service.on(
      "POST", "/app/auth/desktop/refresh",
      CannedReply::json(200, {{"ok", true}, {"access_token", "new"}, {"refresh_token", "r2"}}));
  ASSERT_TRUE(call("desktop_auth_refresh", {{"refreshToken", "r"}}).has_value());
  EXPECT_EQ(state.auth_token.copy(), "new");
  EXPECT_EQ(state.user_email.copy(), "ada@example.com");
  EXPECT_EQ(state.agent_unread.copy(), 4u);
}

// A refresh answered by a redirect to another origin sends the refresh token
// no further, and whatever that origin would answer is never taken as tokens.
TEST_F(SigninTest, ARefreshRedirectedToAnotherOriginFailsAndStoresNothing) {
  sign_in("old");
  // A second double has its own address, which makes it another origin. The path is the same on
  // both, so the origin is the only difference.
  ServiceDouble elsewhere;
  elsewhere.on(
      "POST", "/app/auth/desktop/refresh",
      CannedReply::json(200, {{"ok", true}, {"access_token", "stolen"}, {"refresh_token", "x"}}));
  // A 307 asks the client to repeat the POST with its body, so following it would pass the refresh
  // token on.
  CannedReply moved = CannedReply::text(307, "");
  moved.headers.emplace_back("Location", elsewhere.base_url() + "/app/auth/desktop/refresh");
  service.on("POST", "/app/auth/desktop/refresh", moved);
  // The URL in the text is the one first asked for, not the target of the redirect.
  EXPECT_TRUE(fails_with(call("desktop_auth_refresh", {{"refreshToken", "r"}}),
                         "Network error: error following redirect for url (" + service.base_url() +
                             "/app/auth/desktop/refresh)"));
  EXPECT_EQ(state.auth_token.copy(), "old");
  EXPECT_TRUE(elsewhere.requests().empty());
}

// The stored access token goes in the header although the page passes only the refresh token.
// Clearing sets the token and the e-mail to no value, but the unread count to 0.
TEST_F(SigninTest, LogoutCarriesTheStoredCredentialAndClearsTheSessionOnSuccess) {
  sign_in("tok-9");
  state.user_email.set("ada@example.com");
  state.agent_unread.set(3);
  service.on("POST", "/app/auth/desktop/logout",
             CannedReply::json(200, {{"ok", true}, {"revoked", true}}));
  EXPECT_TRUE(answers(call("desktop_auth_logout", {{"refreshToken", "r"}}),
                      R"({"ok":true,"revoked":true})"));
  EXPECT_EQ(only_request().header("authorization"), "Bearer tok-9");
  EXPECT_EQ(state.auth_token.copy(), std::nullopt);
  EXPECT_EQ(state.user_email.copy(), std::nullopt);
  EXPECT_EQ(state.agent_unread.copy(), 0u);
}

// The clearing does not depend on a stored token: with none there is simply no authorization
// header, and the e-mail and the count are still reset.
TEST_F(SigninTest, LogoutWithoutACredentialStillSignsOut) {
  state.user_email.set("ada@example.com");
  state.agent_unread.set(3);
  service.on("POST", "/app/auth/desktop/logout", CannedReply::json(200, {{"ok", true}}));
  EXPECT_TRUE(answers(call("desktop_auth_logout", {{"refreshToken", "r"}}),
                      R"({"ok":true,"revoked":null})"));
  EXPECT_FALSE(only_request().header("authorization"));
  EXPECT_EQ(state.user_email.copy(), std::nullopt);
  EXPECT_EQ(state.agent_unread.copy(), 0u);
}

// The session is cleared only after the service accepts the logout. Even a 401 that calls the
// credential expired leaves the token, the e-mail and the count alone.
TEST_F(SigninTest, FailedLogoutKeepsTheSession) {
  sign_in("tok-9");
  state.user_email.set("ada@example.com");
  state.agent_unread.set(3);
  service.on("POST", "/app/auth/desktop/logout", CannedReply::text(401, R"({"error":"expired"})"));
  EXPECT_TRUE(fails_with(call("desktop_auth_logout", {{"refreshToken", "r"}}),
                         R"(Desktop auth logout failed: HTTP 401 ({"error":"expired"}))"));
  EXPECT_EQ(state.auth_token.copy(), "tok-9");
  EXPECT_EQ(state.user_email.copy(), "ada@example.com");
  EXPECT_EQ(state.agent_unread.copy(), 3u);
}

// A line break cannot stand in a header value, so building the request fails. That counts as a
// failed logout, and the token stays stored.
TEST_F(SigninTest, LogoutWithACredentialAHeaderCannotCarrySendsNothing) {
  sign_in("tok\nsecret");
  auto r = call("desktop_auth_logout", {{"refreshToken", "r"}});
  EXPECT_TRUE(fails_with(r, "Network error: builder error"));
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(state.auth_token.copy(), "tok\nsecret");
}

// A reply that arrives after the session was ended is not kept, whichever
// way the user signed out. A sign-in's is still answered (the caller may hand
// the session over again: the user approved it); a refresh's is a failure,
// since there is no session left that it renewed.
TEST_F(SigninTest, SigningOutWinsOverAReplyStillOnItsWay) {
  // Each row starts a command, signs out while its reply is held back, and then lets the reply
  // through.
  struct Case {
    const char* command;
    Json args;
    const char* path;
    const char* sign_out;
    // Serves the exchange and the refresh alike, as both read the same token keys. Only the older
    // login needs its own reply.
    Json reply = kExchangeReply;
  };
  const Json login_args = {{"email", "ada@example.com"}, {"password", "pw"}};
  const Json login_reply = {{"token", "login-key"}};
  const std::vector<Case> cases = {
      {"desktop_auth_exchange", kExchangeArgs, "/app/auth/desktop/exchange", "clear_session"},
      {"desktop_auth_exchange", kExchangeArgs, "/app/auth/desktop/exchange", "desktop_auth_logout"},
      {"desktop_auth_refresh",
       {{"refreshToken", "r"}},
       "/app/auth/desktop/refresh",
       "clear_session"},
      {"desktop_auth_refresh",
       {{"refreshToken", "r"}},
       "/app/auth/desktop/refresh",
       "desktop_auth_logout"},
      {"auth_login", login_args, "/app/login", "clear_session", login_reply},
      {"auth_login", login_args, "/app/login", "desktop_auth_logout", login_reply},
  };
  // This reply is not held, so a logout can finish while the other command is still waiting.
  service.on("POST", "/app/auth/desktop/logout", CannedReply::json(200, {{"ok", true}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " then " + c.sign_out);
    // The sign-out in the row before removed the session, and a refresh needs one that it could
    // renew.
    sign_in("old");
    service.clear_requests();
    // A new gate for each row starts closed; one opened by the row before would hold nothing back.
    Gate gate;
    service.on("POST", c.path, gate.holding(CannedReply::json(200, c.reply)));
    auto late = start_call(ctx, c.command, c.args);
    // The command must have sent its request before the sign-out runs. Otherwise the sign-out
    // could come first, and the command would be new work whose result is rightly kept.
    ASSERT_TRUE(service.wait_for_requests(1));
    ASSERT_TRUE(call(c.sign_out, {{"refreshToken", "r"}}).has_value());
    // Opened only after the sign-out has finished, which makes the reply late on every run without
    // any sleeping.
    gate.open();
    auto answer = late.get();
    // A string_view compares the characters; comparing the two const char pointers would compare
    // addresses.
    if (std::string_view(c.command) == "desktop_auth_refresh") {
      EXPECT_TRUE(fails_with(answer, kRefreshNotKept));
    } else {
      EXPECT_TRUE(answer.has_value());
    }
    EXPECT_EQ(state.auth_token.copy(), std::nullopt);
    EXPECT_EQ(state.user_email.copy(), std::nullopt);
  }
}

// A sign-out ends only the work already under way. If it left a lasting mark that blocked later
// stores, this exchange would succeed and store nothing.
TEST_F(SigninTest, ASignInAfterASignOutIsKept) {
  call("clear_session");
  service.on("POST", "/app/auth/desktop/exchange", CannedReply::json(200, kExchangeReply));
  ASSERT_TRUE(call("desktop_auth_exchange", kExchangeArgs).has_value());
  EXPECT_EQ(state.auth_token.copy(), "acc-1");
  EXPECT_EQ(state.user_email.copy(), "ada@example.com");
}

// Replies for account A (held) and account B, told apart by the "-A" that
// every request for A carries (its refresh token, code or e-mail). One object
// serves each kind of reply: the record readers skip the keys they do not
// know, and the older login takes "token".
testing::Handler account_reply(const Gate& gate) {
  // The new token is "tok-A2" while the test starts from "tok-A1", so a late store for A can be
  // told from the old value as well as from B's.
  const Json for_a = {{"ok", true},
                      {"access_token", "tok-A2"},
                      {"refresh_token", "ref-A2"},
                      {"token", "tok-A2"},
                      {"user", {{"email", "user-A@example.com"}}}};
  const Json for_b = {{"ok", true},
                      {"access_token", "tok-B"},
                      {"refresh_token", "ref-B"},
                      {"token", "tok-B"},
                      {"user", {{"email", "user-B@example.com"}}}};
  auto held = gate.holding(CannedReply::json(200, for_a));
  // The captures are copies because the handler runs after this function has returned.
  return [held, for_b](const RecordedRequest& request) {
    if (request.body.find("-A") != std::string::npos) return held(request);
    return CannedReply::json(200, for_b);
  };
}

// A credential stored by a sign-in ends every credential work begun before
// it: a refresh, exchange or older login for account A that answers after B
// signed in stores nothing and says so, and B's next request carries B's
// credential.
TEST_F(SigninTest, ASignInEndsTheCredentialWorkBegunBeforeIt) {
  // Serves both lists below. The sign-ins leave error_if_overtaken empty, as they are expected to
  // succeed and it is read only for the earlier work.
  struct Work {
    const char* command;
    Json args;
    std::string error_if_overtaken;
  };
  // Changes the code alone, so the exchanges for A and B differ just in the part that
  // account_reply() looks at.
  auto exchange_args = [](const char* code) {
    Json args = kExchangeArgs;
    args["code"] = code;
    return args;
  };
  const std::vector<Work> earlier = {
      {"desktop_auth_refresh", {{"refreshToken", "ref-A1"}}, kRefreshNotKept},
      {"desktop_auth_exchange", exchange_args("code-A"), kAnotherSignInFirst},
      {"auth_login", {{"email", "user-A@example.com"}, {"password", "pw"}}, kAnotherSignInFirst},
  };
  // All three end with "tok-B" and B's e-mail stored, so the same checks fit each of the nine
  // pairs of earlier work and sign-in.
  const std::vector<Work> sign_ins = {
      {"desktop_auth_exchange", exchange_args("code-B")},
      {"auth_login", {{"email", "user-B@example.com"}, {"password", "pw"}}},
      {"save_api_key", {{"apiKey", "tok-B"}, {"email", "user-B@example.com"}}},
  };
  service.on("GET", "/desktop/agents", CannedReply::json(200, {{"ok", true}}));
  for (const auto& first : earlier) {
    for (const auto& then : sign_ins) {
      SCOPED_TRACE(std::string(first.command) + " for A, then " + then.command + " for B");
      // Puts account A back in place of the B that the pair before left stored.
      sign_in("tok-A1");
      state.user_email.set("user-A@example.com");
      service.clear_requests();
      // Each pair needs a closed gate, so all three paths are registered again with handlers that
      // use it. The earlier work and the sign-in may use the same path or different ones.
      Gate gate;
      for (const char* path :
           {"/app/auth/desktop/refresh", "/app/auth/desktop/exchange", "/app/login"}) {
        service.on("POST", path, account_reply(gate));
      }
      auto late = start_call(ctx, first.command, first.args);
      // A's request has to be at the service before B signs in. Started later, it would count as
      // work begun after the sign-in and would be kept.
      ASSERT_TRUE(service.wait_for_requests(1));
      ASSERT_TRUE(call(then.command, then.args).has_value());
      // Checked while A's reply is still held: B's sign-in does not wait for A's work, and the
      // late reply meets a finished sign-in.
      ASSERT_EQ(state.auth_token.copy(), "tok-B");
      gate.open();
      EXPECT_TRUE(fails_with(late.get(), first.error_if_overtaken));
      EXPECT_EQ(state.auth_token.copy(), "tok-B");
      EXPECT_EQ(state.user_email.copy(), "user-B@example.com");

      // Removes the sign-in requests, so the listing is judged by its own request.
      service.clear_requests();
      // The reply holds only "ok", and a listing without agents is answered as an empty array.
      EXPECT_TRUE(answers(call("list_team_agents"), "[]"));
      auto listed = service.requests_to("GET", "/desktop/agents");
      ASSERT_EQ(listed.size(), 1u);
      EXPECT_EQ(listed[0].header("authorization"), "Bearer tok-B");
    }
  }
}

// Only work begun before a sign-in is ended: a refresh begun after it keeps
// its token, as does a sign-in that follows another.
TEST_F(SigninTest, CredentialWorkBegunAfterASignInIsKept) {
  service.on("POST", "/app/auth/desktop/exchange", CannedReply::json(200, kExchangeReply));
  service.on(
      "POST", "/app/auth/desktop/refresh",
      CannedReply::json(200, {{"ok", true}, {"access_token", "acc-2"}, {"refresh_token", "r2"}}));
  // Three stores follow one another, each begun after the one before has finished, so none is
  // overtaken. The address here differs from the one in the exchange, which shows that the
  // exchange replaces it.
  ASSERT_TRUE(call("save_api_key", {{"apiKey", "key"}, {"email", "old@example.com"}}).has_value());
  ASSERT_TRUE(call("desktop_auth_exchange", kExchangeArgs).has_value());
  EXPECT_EQ(state.auth_token.copy(), "acc-1");
  EXPECT_EQ(state.user_email.copy(), "ada@example.com");
  ASSERT_TRUE(call("desktop_auth_refresh", {{"refreshToken", "ref-1"}}).has_value());
  EXPECT_EQ(state.auth_token.copy(), "acc-2");
  // The refresh reply has no user, so the e-mail from the exchange has to remain.
  EXPECT_EQ(state.user_email.copy(), "ada@example.com");
}

TEST_F(SigninTest, NoSecretReachesTheLog) {
  // Trace is the lowest level, so no message is filtered out, and the capture starts before the
  // first credential is stored.
  LogCapture log(spdlog::level::trace);
  sign_in("stored-secret");
  service.on("POST", "/app/auth/desktop/exchange", CannedReply::json(200, kExchangeReply));
  service.on("POST", "/app/auth/desktop/logout", CannedReply::json(200, {{"ok", true}}));
  service.on("POST", "/app/login", CannedReply::json(200, {{"token", "login-key"}}));
  // The results are ignored since only the log matters here. The order has a use: the exchange
  // stores "acc-1", which the logout then sends in its header, so that token passes through a
  // reply, the store and a request.
  call("desktop_auth_exchange", kExchangeArgs);
  call("desktop_auth_logout", {{"refreshToken", "ref-1"}});
  call("save_api_key", {{"apiKey", "api-key-secret"}, {"email", "ada@example.com"}});
  call("save_session", {{"token", "session-secret"}, {"user", "ada@example.com"}});
  call("auth_login", {{"email", "ada@example.com"}, {"password", "pw-secret"}});
  // The list covers secrets from each direction: arguments such as "ver-1" and "pw-secret",
  // replies such as "acc-1" and "login-key", and the stored credential. The search is for a
  // substring, so a secret inside a longer message is found too.
  for (const char* secret : {"stored-secret", "acc-1", "ref-1", "ver-1", "code-1", "api-key-secret",
                             "session-secret", "pw-secret", "login-key"}) {
    EXPECT_EQ(log.text().find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace qv::test
