// What every signed-in account command shares: no credential means nothing is
// sent, ids that would change the path are refused, transport failures and a
// credential a header cannot carry give their texts.
#include "support/command_fixture.hpp"

namespace qv::test {
namespace {

// Each row holds arguments that pass the command's own checks, so a test looping over the table
// gets as far as the step it is about. Ids are all "a", which fixes the path: agentId "a" for
// reset_agent gives /app/team/agents/a/reset.
struct SignedInCommand {
  const char* name;
  Json args;
  const char* url_path;  // the request path for these arguments
};

// A row added here joins the four tests that loop over the table. Only the refused-connection test
// reads url_path, so a wrong path shows up there alone.
const std::vector<SignedInCommand> kCommands = {
    {"list_team_agents", Json::object(), "/desktop/agents"},
    {"reset_agent", {{"agentId", "a"}}, "/app/team/agents/a/reset"},
    {"repair_agent", {{"agentId", "a"}}, "/app/team/agents/a/repair"},
    {"reboot_agent_instance", {{"agentId", "a"}}, "/app/team/agents/a/instance/reboot"},
    {"destroy_agent", {{"agentId", "a"}}, "/app/team/agents/a/destroy"},
    {"repurpose_agent", {{"agentId", "a"}}, "/app/team/agents/a/repurpose"},
    {"request_managed_bot_agent",
     {{"name", "n"}, {"suggestedUsername", "u"}, {"roleSlugs", Json::array()}},
     "/app/managed-bots/requests"},
    {"poll_managed_bot_request", {{"requestId", "a"}}, "/app/managed-bots/requests/a"},
    {"list_agent_notes", {{"agentId", "a"}}, "/app/team/agents/a/notes"},
    {"create_agent_note", {{"agentId", "a"}, {"text", "t"}}, "/app/team/agents/a/notes"},
    {"delete_agent_note", {{"agentId", "a"}, {"noteId", "a"}}, "/app/team/agents/a/notes/a"},
};

using SignedInTest = CommandTest;

TEST_F(SignedInTest, WithoutACredentialNothingIsSent) {
  for (const auto& c : kCommands) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(fails_with(call(c.name, c.args), "not_authenticated"));
  }
  EXPECT_TRUE(service.requests().empty());
}

// Neither an agentId nor a credential is present, so both errors are possible and the text shows
// which check runs first.
TEST_F(SignedInTest, ArgumentErrorsComeBeforeTheCredential) {
  EXPECT_TRUE(
      fails_with(call("reset_agent"),
                 "invalid args `agentId` for command `reset_agent`: command reset_agent missing "
                 "required key agentId"));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(SignedInTest, DotSegmentsAreRefusedBeforeSending) {
  // With a credential stored, a refusal cannot come from being signed out.
  sign_in();
  for (const auto& c : kCommands) {
    for (const char* id : {".", ".."}) {
      Json args = c.args;
      bool has_id = false;
      // Every id key the row has is replaced at once, so delete_agent_note gets the dot segment in
      // both agentId and noteId.
      for (const char* key : {"agentId", "noteId", "requestId"}) {
        if (args.contains(key)) {
          args[key] = id;
          has_id = true;
        }
      }
      // list_team_agents and request_managed_bot_agent take no id. Called with unchanged arguments
      // they would send a request and break the empty check after the loop.
      if (!has_id) continue;
      SCOPED_TRACE(std::string(c.name) + " " + id);
      auto r = call(c.name, args);
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().find("Invalid id"), std::string::npos) << r.error();
    }
  }
  EXPECT_TRUE(service.requests().empty());
  // Dots inside a longer id are ordinary characters.
  call("reset_agent", {{"agentId", "..."}});
  EXPECT_EQ(service.requests().at(0).target, "/app/team/agents/.../reset");
}

TEST_F(SignedInTest, ARefusedConnectionIsANetworkErrorWithTheUrl) {
  sign_in();
  ScopedEnv base("DESKTOP_QV_BASE_URL", "http://127.0.0.1:1///");
  for (const auto& c : kCommands) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(
        fails_with(call(c.name, c.args), std::string("Network error: error sending request for url "
                                                     "(http://127.0.0.1:1") +
                                             c.url_path + ")"));
  }
}

TEST_F(SignedInTest, ACredentialAHeaderCannotCarryIsNeverSentNorShown) {
  // CR LF ends a header line, so this value would start a second header if it were written out.
  // The expected error is a fixed text that holds no part of the credential.
  sign_in("secret\r\nX-Injected: 1");
  for (const auto& c : kCommands) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(fails_with(call(c.name, c.args), "Network error: builder error"));
  }
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace qv::test
