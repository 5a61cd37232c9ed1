// Managed-bot creation and polling against the service double.
#include "support/command_fixture.hpp"

namespace qv::test {
namespace {

// These tests run the request_managed_bot_agent and poll_managed_bot_request commands against a
// scripted HTTP service and check both what was sent and what came back. The fixture signs in with
// tok-1 on construction, so a credential is stored before any test body runs. Each test registers
// a reply with service.on, runs the command through call, then compares the outcome and, where it
// matters, the recorded request. The service object holds both the replies and the request log, so
// tests that count requests clear the log at the start of each round.
class ManagedBotTest : public CommandTest {
 protected:
  ManagedBotTest() { sign_in("tok-1"); }
  // Builds valid arguments, then lets extra overwrite them key by key. The update replaces whole
  // values, so an extra roleSlugs of [] leaves no roles instead of adding to ops and dev, and a
  // null in extra stays in the arguments as an explicit null.
  static Json creation(Json extra = Json::object()) {
    Json args = {{"name", "Ada"}, {"suggestedUsername", "ada_bot"}, {"roleSlugs", {"ops", "dev"}}};
    args.update(extra);
    return args;
  }
};

// The body is compared as text, so key order and the presence of each key both count. The single
// name argument must appear twice, as agentName and as suggestedName.
TEST_F(ManagedBotTest, CreationBodyGoesOutInKeyOrderWithOnlyTheGivenDescriptor) {
  // An absent and a null functionalityDescriptor both leave the key out, but an empty string is a
  // given value and is sent. confirmQuantityIncrease is sent in every case, with absent and null
  // both becoming false.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::object(),
       R"({"agentName":"Ada","confirmQuantityIncrease":false,"roleSlugs":["ops","dev"],"suggestedName":"Ada","suggestedUsername":"ada_bot"})"},
      {{{"functionalityDescriptor", nullptr}, {"confirmQuantityIncrease", nullptr}},
       R"({"agentName":"Ada","confirmQuantityIncrease":false,"roleSlugs":["ops","dev"],"suggestedName":"Ada","suggestedUsername":"ada_bot"})"},
      {{{"functionalityDescriptor", ""},
        {"confirmQuantityIncrease", true},
        {"roleSlugs", Json::array()}},
       R"({"agentName":"Ada","confirmQuantityIncrease":true,"functionalityDescriptor":"","roleSlugs":[],"suggestedName":"Ada","suggestedUsername":"ada_bot"})"},
  };
  service.on("POST", "/app/managed-bots/requests", CannedReply::json(200, {{"requestId", "r1"}}));
  for (const auto& [extra, body] : cases) {
    SCOPED_TRACE(extra.dump());
    // The log would otherwise still hold the previous case's request, and the count of one below
    // would fail from the second case on.
    service.clear_requests();
    EXPECT_TRUE(
        answers(call("request_managed_bot_agent", creation(extra)), R"({"requestId":"r1"})"));
    auto all = service.requests();
    // This has to be an ASSERT, because the lines after it index all[0], which must not be reached
    // with an empty vector.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].method, "POST");
    EXPECT_EQ(all[0].target, "/app/managed-bots/requests");
    EXPECT_EQ(all[0].header("authorization"), "Bearer tok-1");
    EXPECT_EQ(all[0].body, body);
  }
}

// A refusal is read in a fixed order: the Telegram flag, then the quantity flag, then the error
// string, and last a fixed text. A successful reply is passed on as JSON, or as null when its body
// does not parse.
TEST_F(ManagedBotTest, CreationAnswersTheReplyOrTheCodeItsRefusalCallsFor) {
  struct Case {
    const char* name;
    CannedReply reply;
    // Read according to ok: the JSON text of the answer when true, the exact error message when
    // false.
    std::string answer_or_error;
    bool ok;
  };
  auto refused = [](Json body) { return CannedReply::json(402, std::move(body)); };
  // The quantity code is QUANTITY_CONFIRM:current:required, and a number that is missing or not a
  // signed 64-bit integer falls back to 0 for current and 1 for required. So 3.0 with "4" gives
  // 0:1, as do 3e0, which parses as a floating-point value, and 9223372036854775808, which is one
  // past the signed maximum. Flags count only as a real JSON true, so "true" and 1 fall through to
  // the error string, and an empty error string is still returned as it is.
  const std::vector<Case> cases = {
      {"success, keys sorted",
       CannedReply::text(201, R"({"request_id":"r","creationLink":"https://t.me/x"})"),
       R"({"creationLink":"https://t.me/x","request_id":"r"})", true},
      {"success, not JSON", CannedReply::text(200, "ok"), "null", true},
      {"telegram first",
       refused({{"requires_telegram_link", true}, {"requires_quantity_confirmation", true}}),
       "TELEGRAM_REQUIRED", false},
      {"quantities",
       refused({{"requires_quantity_confirmation", true},
                {"current_quantity", 3},
                {"required_quantity", 4}}),
       "QUANTITY_CONFIRM:3:4", false},
      {"no quantities", refused({{"requires_quantity_confirmation", true}}), "QUANTITY_CONFIRM:0:1",
       false},
      {"fraction and string",
       refused({{"requires_quantity_confirmation", true},
                {"current_quantity", 3.0},
                {"required_quantity", "4"}}),
       "QUANTITY_CONFIRM:0:1", false},
      {"negative and largest",
       refused({{"requires_quantity_confirmation", true},
                {"current_quantity", -2},
                {"required_quantity", 9223372036854775807LL}}),
       "QUANTITY_CONFIRM:-2:9223372036854775807", false},
      {"above the signed range",
       CannedReply::text(
           402,
           R"({"requires_quantity_confirmation":true,"current_quantity":9223372036854775808})"),
       "QUANTITY_CONFIRM:0:1", false},
      {"exponent",
       CannedReply::text(402, R"({"requires_quantity_confirmation":true,"current_quantity":3e0})"),
       "QUANTITY_CONFIRM:0:1", false},
      {"true as a string is not true",
       refused({{"requires_telegram_link", "true"},
                {"requires_quantity_confirmation", 1},
                {"error", "Plan limit"}}),
       "Plan limit", false},
      {"empty error", refused({{"error", ""}}), "", false},
      {"not JSON", CannedReply::text(500, "<html>"), "Failed to create agent", false},
      {"array", CannedReply::json(500, Json::array({{{"requires_telegram_link", true}}})),
       "Failed to create agent", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round registers the same method and path again, so the new reply has to take over from
    // the previous case's.
    service.on("POST", "/app/managed-bots/requests", c.reply);
    auto r = call("request_managed_bot_agent", creation());
    EXPECT_TRUE(c.ok ? answers(r, c.answer_or_error) : fails_with(r, c.answer_or_error));
  }
}

// Polling is stricter than creation about a successful reply: a JSON null is a valid answer, but a
// body that does not parse is an error instead of null. A 404 fails on its status even though its
// body is good JSON.
TEST_F(ManagedBotTest, PollSendsTheEncodedIdAndReadsAnyJson) {
  struct Case {
    const char* name;
    CannedReply reply;
    std::string answer_or_error;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"value", CannedReply::text(200, R"({"status":"pending","a":[1,2]})"),
       R"({"a":[1,2],"status":"pending"})", true},
      {"JSON null", CannedReply::text(200, "null"), "null", true},
      {"not found", CannedReply::json(404, {{"status", "x"}}), "API error: HTTP 404", false},
      {"empty body", CannedReply::text(200, ""), "Parse error: error decoding response body",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.clear_requests();
    // The reply is registered under the plain path, while the recorded target further down keeps
    // the escaped r%2F1. An unescaped slash would reach the same reply, so only the target check
    // proves the encoding.
    service.on("GET", "/app/managed-bots/requests/r/1", c.reply);
    auto r = call("poll_managed_bot_request", {{"requestId", "r/1"}});
    EXPECT_TRUE(c.ok ? answers(r, c.answer_or_error) : fails_with(r, c.answer_or_error));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].method, "GET");
    EXPECT_EQ(service.requests()[0].target, "/app/managed-bots/requests/r%2F1");
    EXPECT_EQ(service.requests()[0].body, "");
  }
}

}  // namespace
}  // namespace qv::test
