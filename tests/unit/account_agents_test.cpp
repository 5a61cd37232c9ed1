// The team agent commands against the service double.
#include "support/command_fixture.hpp"

namespace qv::test {
namespace {

// Signs in before each test body runs; the token is the one the request test expects in the
// authorization header.
class AgentsTest : public CommandTest {
 protected:
  AgentsTest() { sign_in("tok-1"); }
};

// One command call and the request it must produce. A body of nullopt stands for a request without
// one.
struct RequestCase {
  const char* command;
  Json args;
  const char* method;
  const char* path;
  std::optional<std::string> body;
};

// Pins the exact request on the wire: method, encoded path, headers and body text.
TEST_F(AgentsTest, EachCommandSendsItsRequest) {
  // An id with a space, a slash and a two-byte UTF-8 letter. They must arrive as %20, %2F and
  // %C3%A9, so that the slash can't split the path segment.
  const Json odd = {{"agentId", "a b/\xC3\xA9"}};
  // The other ids show both ends of the encoding: "A-z_0.9~" passes unchanged, and "%2F" becomes
  // "%252F" because an id is never taken as already encoded. destroyImmediately is sent as true
  // when absent or null, and false is kept. For repurpose_agent, absent arguments are left out but
  // empty ones are sent, name travels as agentName, and the keys come out sorted whatever the
  // argument order.
  const std::vector<RequestCase> cases = {
      {"list_team_agents", Json::object(), "GET", "/desktop/agents", std::nullopt},
      {"reset_agent", odd, "POST", "/app/team/agents/a%20b%2F%C3%A9/reset", "{}"},
      {"repair_agent", odd, "POST", "/app/team/agents/a%20b%2F%C3%A9/repair", "{}"},
      {"reboot_agent_instance",
       {{"agentId", "A-z_0.9~"}},
       "POST",
       "/app/team/agents/A-z_0.9~/instance/reboot",
       "{}"},
      {"destroy_agent",
       {{"agentId", "%2F"}},
       "POST",
       "/app/team/agents/%252F/destroy",
       R"({"destroyImmediately":true})"},
      {"destroy_agent",
       {{"agentId", "x"}, {"destroyImmediately", nullptr}},
       "POST",
       "/app/team/agents/x/destroy",
       R"({"destroyImmediately":true})"},
      {"destroy_agent",
       {{"agentId", "x"}, {"destroyImmediately", false}},
       "POST",
       "/app/team/agents/x/destroy",
       R"({"destroyImmediately":false})"},
      {"repurpose_agent", {{"agentId", "x"}}, "POST", "/app/team/agents/x/repurpose", "{}"},
      {"repurpose_agent",
       {{"agentId", "x"}, {"name", ""}, {"roleSlugs", Json::array()}},
       "POST",
       "/app/team/agents/x/repurpose",
       R"({"agentName":"","roleSlugs":[]})"},
      {"repurpose_agent",
       {{"resetIdentity", false},
        {"functionalityDescriptor", "does \"things\""},
        {"roleSlugs", {"ops", "dev"}},
        {"name", "N"},
        {"agentId", "x"}},
       "POST",
       "/app/team/agents/x/repurpose",
       R"({"agentName":"N","functionalityDescriptor":"does \"things\"","resetIdentity":false,"roleSlugs":["ops","dev"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    // Forgets the previous case's request, so the count below covers this call alone.
    service.clear_requests();
    call(c.command, c.args);
    auto all = service.requests();
    // Must be an ASSERT: with no request recorded, front() on the empty vector would be undefined.
    ASSERT_EQ(all.size(), 1u);
    const auto& r = all.front();
    EXPECT_EQ(r.method, c.method);
    // Compares the raw target and not a decoded path, since the percent-encoding is what the cases
    // are about.
    EXPECT_EQ(r.target, c.path);
    EXPECT_EQ(r.header("authorization"), "Bearer tok-1");
    // Expected on the GET as well, although it carries no body.
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("accept"), "application/json");
    EXPECT_EQ(r.body, c.body.value_or(""));
  }
}

// An empty id would leave an empty segment, as in /app/team/agents//reset, so the command has to
// fail before it reaches the network.
TEST_F(AgentsTest, AnEmptyIdIsRefusedAndNothingIsSent) {
  EXPECT_TRUE(fails_with(call("reset_agent", {{"agentId", ""}}),
                         R"(Invalid id: "" cannot name a path segment)"));
  EXPECT_TRUE(service.requests().empty());
}

// A canned reply and the outcome it must lead to: ok decides whether answer_or_error is compared
// as the command's answer or as its error text.
struct AnswerCase {
  const char* name;
  CannedReply reply;
  std::string answer_or_error;
  bool ok;
};

// Covers how the reply is read: which shapes count as a list of agents, which are parse errors,
// and which statuses are failures.
TEST_F(AgentsTest, ListingAnswersTheAgentsAsWritten) {
  const std::string url = service.base_url() + "/desktop/agents";
  // An agent of which only the id is known: the other eight fields are written as null, not left
  // out. The first case also shows that keys are matched by case and unknown ones dropped, as
  // "Status" and "extra" leave no trace.
  const char* only_id =
      R"({"id":"a1","display_name":null,"bot_username":null,"status":null,)"
      R"("setup_step":null,"agent_id":null,"agent_nickname":null,"role_slugs":null,)"
      R"("functionality_descriptor":null})";
  const std::string parse_error = "Parse error: error decoding response body";
  // The body is valid JSON, but only its first half is sent, so the failure comes from the
  // transfer. Its error text differs from the parse error and names the URL.
  CannedReply cut = CannedReply::text(200, R"({"ok":true,"agents":[]})");
  cut.drop_during_body = true;
  // "ok" must be present but its value is ignored, while "agents" may be absent, null or empty. An
  // agent may also be an array of exactly nine values in field order; eight are refused. A single
  // bad agent fails the whole list. The last cases mark the success range: 299 is read, 300 is an
  // error, and a 404 fails even with a well-formed body.
  const std::vector<AnswerCase> cases = {
      {"ok false, two agents",
       CannedReply::text(
           200,
           R"({"agents":[{"id":"a1","Status":"x","extra":1},{"role_slugs":["ops"],"id":"a2","status":"active"}],"ok":false})"),
       std::string("[") + only_id +
           R"(,{"id":"a2","display_name":null,"bot_username":null,"status":"active","setup_step":null,)"
           R"("agent_id":null,"agent_nickname":null,"role_slugs":["ops"],"functionality_descriptor":null}])",
       true},
      {"no agents key", CannedReply::text(200, R"({"ok":true})"), "[]", true},
      {"agents null", CannedReply::text(200, R"({"ok":true,"agents":null})"), "[]", true},
      {"agents empty", CannedReply::text(200, R"({"ok":true,"agents":[]})"), "[]", true},
      {"agent in array form",
       CannedReply::text(
           200, R"({"ok":true,"agents":[["a1",null,null,null,null,null,null,null,null]]})"),
       std::string("[") + only_id + "]", true},
      {"agent array one short",
       CannedReply::text(200,
                         R"({"ok":true,"agents":[["a1",null,null,null,null,null,null,null]]})"),
       parse_error, false},
      {"agent without id",
       CannedReply::text(200, R"({"ok":true,"agents":[{"id":"a1"},{"status":"x"}]})"), parse_error,
       false},
      {"repeated key in an agent",
       CannedReply::text(200, R"({"ok":true,"agents":[{"id":"a1","status":"a","status":"b"}]})"),
       parse_error, false},
      {"role that is not a string",
       CannedReply::text(200, R"({"ok":true,"agents":[{"id":"a1","role_slugs":[1]}]})"),
       parse_error, false},
      {"no ok", CannedReply::text(200, R"({"agents":[]})"), parse_error, false},
      {"empty body", CannedReply::text(200, ""), parse_error, false},
      {"not JSON", CannedReply::text(200, "<html>"), parse_error, false},
      {"body cut off", cut, "Parse error: request or response body error for url (" + url + ")",
       false},
      {"missing endpoint", CannedReply::json(404, {{"agents", Json::array()}}),
       "API error: HTTP 404", false},
      {"300 is failure", CannedReply::text(300, ""), "API error: HTTP 300", false},
      {"299 is success", CannedReply::text(299, R"({"ok":true})"), "[]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same method and path without conditions replaces the previous case's route, so one
    // double serves the whole table.
    service.on("GET", "/desktop/agents", c.reply);
    auto r = call("list_team_agents");
    EXPECT_TRUE(c.ok ? answers(r, c.answer_or_error) : fails_with(r, c.answer_or_error));
  }
}

// On success these commands ignore the body, so even HTML answers null. On failure the reply's
// "error" is used when it is text, otherwise the command's own fixed message.
TEST_F(AgentsTest, MaintenanceActionsAnswerNullOrTheReplyErrorOrTheirText) {
  struct Command {
    const char* name;
    const char* path;
    const char* fixed;
  };
  const std::vector<Command> commands = {
      {"reset_agent", "/app/team/agents/x/reset", "Failed to reset agent"},
      {"repair_agent", "/app/team/agents/x/repair", "Failed to repair agent"},
      {"reboot_agent_instance", "/app/team/agents/x/instance/reboot", "Failed to reboot instance"},
  };
  for (const auto& command : commands) {
    // Built inside the loop because the fallback text depends on the command. An empty "error" is
    // still text and is passed on as "", while a number, an array holding the word "error", null
    // and HTML lead to the fixed message.
    const std::vector<AnswerCase> cases = {
        {"202 with any body", CannedReply::text(202, "<html>"), "null", true},
        {"204 without body", CannedReply::text(204, ""), "null", true},
        {"error text", CannedReply::json(400, {{"error", "Agent busy"}}), "Agent busy", false},
        {"empty error text", CannedReply::json(400, {{"error", ""}}), "", false},
        {"error a number", CannedReply::json(400, {{"error", 5}}), command.fixed, false},
        {"array", CannedReply::json(400, Json::array({"error"})), command.fixed, false},
        {"JSON null", CannedReply::text(500, "null"), command.fixed, false},
        {"HTML page", CannedReply::text(500, "<html>error</html>", "text/html"), command.fixed,
         false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command.name) + ": " + c.name);
      service.on("POST", command.path, c.reply);
      // The id "x" must agree with the paths in the command table, or the double would answer its
      // own 404.
      auto r = call(command.name, {{"agentId", "x"}});
      EXPECT_TRUE(c.ok ? answers(r, c.answer_or_error) : fails_with(r, c.answer_or_error));
    }
  }
}

// Unlike the maintenance actions, these two pass the reply's JSON on as their answer when the
// request succeeds.
TEST_F(AgentsTest, DestroyAndRepurposeAnswerTheReplyValueFirst) {
  struct Command {
    const char* name;
    const char* path;
    const char* fixed;
  };
  const std::vector<Command> commands = {
      {"destroy_agent", "/app/team/agents/x/destroy", "Failed to destroy agent"},
      {"repurpose_agent", "/app/team/agents/x/repurpose", "Failed to repurpose agent"},
  };
  for (const auto& command : commands) {
    // A successful reply that is empty or not JSON answers null and is no error. Objects are
    // written with sorted keys at every level, and the last of a repeated key wins: b is 1 and
    // then 4, so 4 remains, where the agent listing refuses a repeated key. Failures follow the
    // same rule as the maintenance actions.
    const std::vector<AnswerCase> cases = {
        {"empty body", CannedReply::text(200, ""), "null", true},
        {"not JSON", CannedReply::text(200, "done"), "null", true},
        {"object keys sorted", CannedReply::text(200, R"({"b":1,"a":{"d":2,"c":3},"b":4})"),
         R"({"a":{"c":3,"d":2},"b":4})", true},
        {"error text", CannedReply::json(409, {{"error", "Agent is busy"}}), "Agent is busy",
         false},
        {"not JSON on failure", CannedReply::text(409, "conflict"), command.fixed, false},
        {"no error member", CannedReply::json(500, {{"message", "x"}}), command.fixed, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command.name) + ": " + c.name);
      service.on("POST", command.path, c.reply);
      auto r = call(command.name, {{"agentId", "x"}});
      EXPECT_TRUE(c.ok ? answers(r, c.answer_or_error) : fails_with(r, c.answer_or_error));
    }
  }
}

}  // namespace
}  // namespace qv::test
