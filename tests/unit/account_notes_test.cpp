// Agent notes against the service double.
#include "support/command_fixture.hpp"

namespace qv::test {
namespace {

// These tests cover listing, creating and deleting an agent's notes: the request each command
// sends, then how it turns the reply into an answer or an error. The fixture stores the credential
// tok-1 first, which the request test expects to see as a bearer header. Listing parses the reply
// and rebuilds each note, while creating and deleting look only at whether the call succeeded and,
// if not, at an error string. Each test walks a table of cases, registering a reply where the
// answer matters and clearing the request log where the requests are counted.
class NotesTest : public CommandTest {
 protected:
  NotesTest() { sign_in("tok-1"); }
};

// Only the outgoing side is checked here, so no reply is registered and the result of the call is
// ignored.
TEST_F(NotesTest, EachCommandSendsItsRequest) {
  struct Case {
    const char* command;
    Json args;
    const char* method;
    const char* path;
    const char* body;
  };
  // Ids are escaped as single path segments, so "a/b c" becomes a%2Fb%20c, with %20 and not a plus
  // for the space. The text argument travels as content with its outer spaces kept, and an empty
  // text is still sent. In the raw string the \n is the two-character JSON escape, whereas the
  // argument holds a real line break.
  const std::vector<Case> cases = {
      {"list_agent_notes", {{"agentId", "a/b c"}}, "GET", "/app/team/agents/a%2Fb%20c/notes", ""},
      {"create_agent_note",
       {{"agentId", "a"}, {"text", "  two\nlines \"q\"  "}},
       "POST",
       "/app/team/agents/a/notes",
       R"({"content":"  two\nlines \"q\"  "})"},
      {"create_agent_note",
       {{"agentId", "a"}, {"text", ""}},
       "POST",
       "/app/team/agents/a/notes",
       R"({"content":""})"},
      {"delete_agent_note",
       {{"agentId", "a b"}, {"noteId", "n/1"}},
       "DELETE",
       "/app/team/agents/a%20b/notes/n%2F1",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    service.clear_requests();
    call(c.command, c.args);
    auto all = service.requests();
    // Stops the test before all[0] is read if nothing was recorded.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].method, c.method);
    EXPECT_EQ(all[0].target, c.path);
    EXPECT_EQ(all[0].header("authorization"), "Bearer tok-1");
    EXPECT_EQ(all[0].body, c.body);
  }
}

// A reply that parses but has the wrong shape gives an empty list and still succeeds; only an
// unparsable body or an error status makes the command fail.
TEST_F(NotesTest, ListingAnswersTheNotesOrAnEmptyListWhenAnyIsFaulty) {
  struct Case {
    const char* name;
    CannedReply reply;
    std::string answer_or_error;
    bool ok;
  };
  // Only id is required: other members that are missing come out as null, unknown ones are
  // dropped, and the last of a repeated key wins, so content "a" then "b" gives "b". A note may
  // also be an array of exactly five values in the order id, content, created_at,
  // created_by_email, can_delete; four or six are faulty. One faulty note empties the whole list,
  // so the valid n1 beside a note without an id is lost too.
  const std::vector<Case> cases = {
      {"notes written whole, undeclared members dropped",
       CannedReply::text(
           200,
           R"({"notes":[{"can_delete":false,"id":"n1","extra":1,"content":"a","content":"b"},{"id":"n2"}]})"),
       R"([{"id":"n1","content":"b","created_at":null,"created_by_email":null,"can_delete":false},)"
       R"({"id":"n2","content":null,"created_at":null,"created_by_email":null,"can_delete":null}])",
       true},
      {"array form", CannedReply::text(200, R"({"notes":[["n1","c","t","e",true]]})"),
       R"([{"id":"n1","content":"c","created_at":"t","created_by_email":"e","can_delete":true}])",
       true},
      {"array form too long", CannedReply::text(200, R"({"notes":[["n1","c","t","e",true,1]]})"),
       "[]", true},
      {"array form too short", CannedReply::text(200, R"({"notes":[["n1","c","t","e"]]})"), "[]",
       true},
      {"one faulty neighbour",
       CannedReply::text(200, R"({"notes":[{"id":"n1"},{"content":"no id"}]})"), "[]", true},
      {"id a number", CannedReply::text(200, R"({"notes":[{"id":1}]})"), "[]", true},
      {"can_delete a string",
       CannedReply::text(200, R"({"notes":[{"id":"n","can_delete":"yes"}]})"), "[]", true},
      {"empty notes", CannedReply::text(200, R"({"notes":[]})"), "[]", true},
      {"no notes member", CannedReply::text(200, R"({"ok":true})"), "[]", true},
      {"notes null", CannedReply::text(200, R"({"notes":null})"), "[]", true},
      {"notes a string", CannedReply::text(200, R"({"notes":"n"})"), "[]", true},
      {"notes an object", CannedReply::text(200, R"({"notes":{"id":"n"}})"), "[]", true},
      {"top-level array", CannedReply::text(200, R"([{"id":"n"}])"), "[]", true},
      {"top-level null", CannedReply::text(200, "null"), "[]", true},
      {"empty body", CannedReply::text(200, ""), "Parse error: error decoding response body",
       false},
      {"not found", CannedReply::json(404, {{"notes", Json::array()}}), "API error: HTTP 404",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.on("GET", "/app/team/agents/a/notes", c.reply);
    auto r = call("list_agent_notes", {{"agentId", "a"}});
    // The conditional runs just one of the two matchers, so an error text is never compared with a
    // successful answer.
    EXPECT_TRUE(c.ok ? answers(r, c.answer_or_error) : fails_with(r, c.answer_or_error));
  }
}

// Success answers null without needing a JSON body, as the 201 with "not json" and the empty 204
// show. On failure a string in error is returned as it is, even when empty; a number there or an
// empty body gives the command's own fixed text.
TEST_F(NotesTest, CreateAndDeleteUseTheActionForm) {
  struct Case {
    const char* command;
    const char* method;
    const char* path;
    CannedReply reply;
    std::string answer_or_error;
    bool ok;
  };
  // One argument object serves both commands, so each is also given a member it has no use for:
  // noteId when creating, text when deleting.
  const Json args = {{"agentId", "a"}, {"noteId", "n"}, {"text", "t"}};
  const std::vector<Case> cases = {
      {"create_agent_note", "POST", "/app/team/agents/a/notes", CannedReply::text(201, "not json"),
       "null", true},
      {"create_agent_note", "POST", "/app/team/agents/a/notes",
       CannedReply::json(400, {{"error", "Too long"}}), "Too long", false},
      {"create_agent_note", "POST", "/app/team/agents/a/notes",
       CannedReply::json(400, {{"error", ""}}), "", false},
      {"create_agent_note", "POST", "/app/team/agents/a/notes",
       CannedReply::json(400, {{"error", 1}}), "Failed to create note", false},
      {"create_agent_note", "POST", "/app/team/agents/a/notes", CannedReply::text(400, ""),
       "Failed to create note", false},
      {"delete_agent_note", "DELETE", "/app/team/agents/a/notes/n", CannedReply::text(204, ""),
       "null", true},
      {"delete_agent_note", "DELETE", "/app/team/agents/a/notes/n", CannedReply::text(404, ""),
       "Failed to delete note", false},
  };
  for (const auto& c : cases) {
    // The cases carry no name, so the command and reply status label a failure instead.
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.reply.status));
    service.on(c.method, c.path, c.reply);
    auto r = call(c.command, args);
    EXPECT_TRUE(c.ok ? answers(r, c.answer_or_error) : fails_with(r, c.answer_or_error));
  }
}

}  // namespace
}  // namespace qv::test
