// submit_to_inbox: the record on the wire, the reply, its own status mapping
// and its log lines.
#include <gmock/gmock.h>

#include "support/app_version_text.hpp"
#include "support/command_fixture.hpp"
#include "support/log_capture.hpp"

namespace qv::test {
namespace {

// Calls submit_to_inbox with a signed-in fixture and follows one submission from its argument to
// the log. The tests cover the body that goes out, the payloads refused before sending, the answer
// or error made from the reply, and the lines logged on the way. Most rounds install a canned
// reply, call submit and compare what the service double or a LogCapture recorded. The double
// keeps its requests between rounds, so a test that counts them per case must clear them first.
class InboxSubmitTest : public CommandTest {
 protected:
  InboxSubmitTest() { sign_in(); }
  // Takes JSON text and wraps the parsed value as the command's "payload" argument. The record has
  // a field of the same name, so a case such as {"payload":1} ends up nested one level deeper.
  CommandResult submit(const std::string& payload_json) {
    return call("submit_to_inbox", {{"payload", Json::parse(payload_json)}});
  }
};

struct WireCase {
  const char* name;
  const char* payload;
  // May contain "{version}", which with_app_version fills in before the comparison.
  const char* body;
};

// Defaults stand in for absent keys, not for null ones: a missing client_version becomes the app
// version, but an explicit null goes out as null. A missing source becomes "desktop". The array of
// seven ends at notes, so source and client_version take their defaults. Unknown keys such as
// "extra" are dropped, and payload keys are sorted.
TEST_F(InboxSubmitTest, TheRecordGoesOutWithAllNineKeysInDeclarationOrder) {
  const WireCase cases[] = {
      {"quick task with defaults",
       R"({"selected_text":"do it","intent":"desktop-quick-task","payload":{"text":"do it","source":"desktop-app"},"tags":["desktop","quick-task"],"extra":1})",
       R"({"source_url":null,"page_title":null,"selected_text":"do it","intent":"desktop-quick-task",)"
       R"("payload":{"source":"desktop-app","text":"do it"},"tags":["desktop","quick-task"],"notes":null,)"
       R"("source":"desktop","client_version":"{version}"})"},
      {"only payload, null", R"({"payload":null})",
       R"({"source_url":null,"page_title":null,"selected_text":null,"intent":null,"payload":null,"tags":null,)"
       R"("notes":null,"source":"desktop","client_version":"{version}"})"},
      {"client_version null stays null", R"({"payload":1,"client_version":null,"source":"web"})",
       R"({"source_url":null,"page_title":null,"selected_text":null,"intent":null,"payload":1,"tags":null,)"
       R"("notes":null,"source":"web","client_version":null})"},
      {"array form of seven", R"(["u","t","s","i",{"b":1,"a":2},["x"],"n"])",
       R"({"source_url":"u","page_title":"t","selected_text":"s","intent":"i","payload":{"a":2,"b":1},"tags":["x"],)"
       R"("notes":"n","source":"desktop","client_version":"{version}"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.clear_requests();
    service.on("POST", "/bridge/inbox", CannedReply::json(200, {{"ok", true}, {"id", "n1"}}));
    // The canned reply has no created_at, yet the answer carries the key as null.
    EXPECT_TRUE(answers(submit(c.payload), R"({"ok":true,"id":"n1","created_at":null})"));
    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].body, with_app_version(c.body));
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
  }
}

// In {"source":5} the required payload is missing as well, but the wrong type is reported, since
// it is met while reading and absent keys are looked for at the end. Six array elements are too
// few and ten too many, whereas the seven used in the wire test are accepted.
TEST_F(InboxSubmitTest, MalformedPayloadsAreArgumentErrorsAndSendNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"intent":"x"})", "missing field `payload`"},
      {R"({"source":5})", "invalid type: integer `5`, expected a string"},
      {R"([null,null,null,null,1,null])",
       "invalid length 6, expected struct InboxSubmitPayload with 9 elements"},
      {R"([null,null,null,null,1,null,null,"d","v","x"])",
       "invalid length 10, expected fewer elements in array"},
      {R"("text")", "invalid type: string \"text\", expected struct InboxSubmitPayload"},
      {R"({"payload":1,"tags":[1]})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& [payload, reason] : cases) {
    SCOPED_TRACE(payload);
    // Built around the raw text, so the first case becomes {"payload":{"intent":"x"}}. The
    // "missing field" in its message is the record's inner payload, not the argument itself.
    auto r = call_args(
        "submit_to_inbox",
        CallArgs(Json::parse(std::string(R"({"payload":)") + payload + "}", nullptr, true, false)));
    ASSERT_FALSE(r);
    // A substring check, because the reason is just a part of the whole argument error.
    EXPECT_THAT(r.error(), ::testing::HasSubstr(reason));
  }
  // Checked once after the loop: nothing clears the requests in between, so a single one sent by
  // any case would fail here.
  EXPECT_TRUE(service.requests().empty());
}

// 401 and 403 both become "not_authenticated", whatever their body says. Other failure statuses
// are reported by number without the body. A success status, 201 as well as 200, must still carry
// a readable record, in which ok is required but may be false.
TEST_F(InboxSubmitTest, RepliesAndTheirAnswers) {
  struct Case {
    const char* name;
    CannedReply reply;
    // Set when the submission is expected to resolve; error is then empty and not looked at.
    std::optional<std::string> answer;
    std::string error;
  };
  const Case cases[] = {
      {"ok only", CannedReply::text(200, R"({"ok":true})"),
       R"({"ok":true,"id":null,"created_at":null})", ""},
      {"ok false still resolves", CannedReply::text(201, R"({"ok":false,"id":"x","more":[1]})"),
       R"({"ok":false,"id":"x","created_at":null})", ""},
      {"401", CannedReply::json(401, {{"error", "bad token"}}), std::nullopt, "not_authenticated"},
      {"403 with a message", CannedReply::json(403, {{"error", "nope"}}), std::nullopt,
       "not_authenticated"},
      {"400", CannedReply::text(400, "bad payload"), std::nullopt, "Server error: HTTP 400"},
      {"500 empty", CannedReply::text(500, ""), std::nullopt, "Server error: HTTP 500"},
      {"no ok", CannedReply::text(200, R"({"id":"x"})"), std::nullopt,
       "Parse error: error decoding response body"},
      {"not json", CannedReply::text(200, "ok"), std::nullopt,
       "Parse error: error decoding response body"},
      {"id of wrong type", CannedReply::text(200, R"({"ok":true,"id":7})"), std::nullopt,
       "Parse error: error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.on("POST", "/bridge/inbox", c.reply);
    auto r = submit(R"({"payload":{}})");
    if (c.answer) {
      EXPECT_TRUE(answers(r, *c.answer));
    } else {
      EXPECT_TRUE(fails_with(r, c.error));
    }
  }
}

// The source URL is logged first, as Some("...") or None, then the outcome. The new id is quoted,
// so an empty id shows as "" and differs from the bare ? for no id. The full list is compared, so
// an extra line fails the case as much as a missing one.
TEST_F(InboxSubmitTest, LogLines) {
  struct Case {
    const char* name;
    const char* payload;
    CannedReply reply;
    std::vector<std::string> lines;
  };
  // The body of a failed submission is logged quoted, with its line feeds escaped, and up to 4096
  // characters long. The one with 300 letters and a second line goes in whole; of 5000 letters
  // 4096 stay, followed by "..." inside the quotes. A 403 adds no line of its own.
  const Case cases[] = {
      {"created",
       R"({"payload":1,"source_url":"page-1"})",
       CannedReply::text(200, R"({"ok":true,"id":"n7"})"),
       {R"(info|Submitting to agent inbox: Some("page-1"))",
        R"(info|Inbox item created: id="n7")"}},
      {"no id, escaped url",
       R"({"payload":1,"source_url":"a\"b\\c\nd"})",
       CannedReply::text(200, R"({"ok":true})"),
       {R"(info|Submitting to agent inbox: Some("a\"b\\c\nd"))", "info|Inbox item created: id=?"}},
      {"an id that would break the line",
       R"({"payload":1})",
       CannedReply::text(200, R"({"ok":true,"id":"x\nerror|forged"})"),
       {"info|Submitting to agent inbox: None",
        R"(info|Inbox item created: id="x\nerror|forged")"}},
      {"empty id",
       R"({"payload":1,"source_url":null})",
       CannedReply::text(200, R"({"ok":true,"id":""})"),
       {"info|Submitting to agent inbox: None", R"(info|Inbox item created: id="")"}},
      {"server error logs the body quoted",
       R"({"payload":1})",
       CannedReply::text(500, std::string(300, 'z') + "\ninfo|Inbox item created: id=x"),
       {"info|Submitting to agent inbox: None", "error|Inbox submit failed (500): \"" +
                                                    std::string(300, 'z') +
                                                    "\\ninfo|Inbox item created: id=x\""}},
      {"a long body is cut after 4 KiB",
       R"({"payload":1})",
       CannedReply::text(500, std::string(5000, 'z')),
       {"info|Submitting to agent inbox: None",
        "error|Inbox submit failed (500): \"" + std::string(4096, 'z') + "...\""}},
      {"403 logs nothing more",
       R"({"payload":1})",
       CannedReply::text(403, "no"),
       {"info|Submitting to agent inbox: None"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew in each round, so the lines of earlier cases are not compared again.
    LogCapture log;
    service.on("POST", "/bridge/inbox", c.reply);
    (void)submit(c.payload);
    EXPECT_EQ(log.lines(), c.lines);
  }
}

TEST_F(InboxSubmitTest, NoCredentialLogsNothing) {
  // Takes away the token that the constructor's sign_in stored. The empty log shows that the
  // credential is checked before the "Submitting" line is written.
  state.auth_token.set(std::nullopt);
  LogCapture log;
  // This text is for a credential missing on this side; "not_authenticated" is for one the service
  // turned down.
  EXPECT_TRUE(
      fails_with(submit(R"({"payload":1})"), "Not authenticated \u2014 call save_api_key first"));
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace qv::test
