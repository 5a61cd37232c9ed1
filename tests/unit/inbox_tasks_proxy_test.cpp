// tasks_request: the guards (in their order), the path as it reaches the
// wire, the methods, the bodies and the replies handed back whatever their
// status.
#include <gmock/gmock.h>

#include "support/command_fixture.hpp"

namespace qv::test {
namespace {

// Passes methods, paths and bodies to tasks_request and looks at what reaches the service double
// or comes back from it. A call first has to get through the path guards and then the method
// check; after that the path is normalised like a web URL, the body is written as JSON and the
// reply is wrapped as status and json. Refusals are recognised by their exact text and by the
// absence of a request. For calls that go through, the recorded method, target, body and headers
// are compared, and loops that do so clear the record in each round.
class TasksProxyTest : public CommandTest {
 protected:
  TasksProxyTest() { sign_in(); }

  // The "body" key is added just when the optional holds a value. So std::nullopt means no key at
  // all and Json(nullptr) means a key with null, two inputs the command has to treat alike.
  CommandResult proxy(const std::string& method, const std::string& path,
                      std::optional<Json> body = std::nullopt) {
    Json args = {{"method", method}, {"path", path}};
    if (body) args["body"] = *body;
    return call("tasks_request", {{"args", args}});
  }
};

// One text for each path guard, so the error a case expects also says which guard must have
// stopped it.
constexpr char kNonTasks[] = "Refusing to proxy non-tasks path";
constexpr char kParent[] = "Refusing to proxy path with parent-directory segments";
constexpr char kEncoded[] = "Refusing to proxy path with an encoded separator or dot segment";

// Paths are judged as a URL parser would see them: tabs and line breaks vanish, a backslash
// separates and %2e is a dot, so ".<tab>./admin" counts as a parent segment. The parent test is
// deliberately wide here and also refuses "..draft" and dots in the query. The encoded test
// refuses %2F and %5C in the path, and %2e as a whole segment. Inputs that break two rules at once
// fix the order of the guards.
TEST_F(TasksProxyTest, RefusedPathsAndMethodsSendNothing) {
  struct Case {
    const char* method;
    // A std::string with a given length, since one path ends in a NUL that a C string would lose:
    // 11 bytes for "/app/tasks/", 4 for ".%2E", then a blank, 01 and 00 make 18.
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"GET", "/app/tasksboard", kNonTasks},
      {"GET", "/app/task", kNonTasks},
      {"GET", "/APP/TASKS/1", kNonTasks},
      {"GET", "app/tasks", kNonTasks},
      {"GET", "", kNonTasks},
      {"GET", " /app/tasks", kNonTasks},
      {"GET", "/app/tasks\\x", kNonTasks},
      {"GET", "/app/admin/../tasks", kNonTasks},  // the scope test comes first
      {"patch", "/app/admin", kNonTasks},
      {"GET", "/app/tasks/../admin", kParent},
      {"GET", "/app/tasks/..", kParent},
      {"GET", "/app/tasks/%2E%2e/admin", kParent},
      {"GET", "/app/tasks/%2e./admin", kParent},
      {"GET", "/app/tasks/.%2E/admin", kParent},
      {"GET", "/app/tasks/%2e.?x=1", kParent},  // a dot segment that ends at the query
      {"GET", "/app/tasks/.%2E#f", kParent},
      {"GET", std::string("/app/tasks/.%2E \x01\0", 18), kParent},  // trailing controls dropped
      {"GET", "/app/tasks/x\\..\\..\\admin", kParent},
      {"GET", "/app/tasks/.\t./admin", kParent},
      {"GET", "/app/tasks/.\r\n./admin", kParent},
      {"GET", "/app/tasks/..draft", kParent},
      {"GET", "/app/tasks?q=%2E%2E", kParent},
      {"GET", "/app/tasks?next=/../admin", kParent},
      {"patch", "/app/tasks/../x", kParent},  // before the method test
      // A server that decodes before it resolves dot segments would climb.
      {"GET", "/app/tasks/.%2e%2fadmin", kEncoded},
      {"GET", "/app/tasks/.%2E%5Cadmin", kEncoded},
      {"GET", "/app/tasks/x%2F..%2Fadmin", kEncoded},
      {"GET", "/app/tasks/a%5cb", kEncoded},
      {"GET", "/app/tasks/%2e/x", kEncoded},
      {"GET", "/app/tasks/x/%2E", kEncoded},
      {"GET", "/app/tasks/x\\%2e\\y", kEncoded},
      {"GET", "/app/tasks/%2\te/x", kEncoded},
      {"GET", "/app/tasks/%2e%2e%2fx", kParent},  // the parent test comes first
      {"patch", "/app/tasks/%2F", kEncoded},      // before the method test
      {"patch", "/app/tasks", "Unsupported method: PATCH"},
      {"", "/app/tasks", "Unsupported method: "},
      {"head", "/app/tasks", "Unsupported method: HEAD"},
      {"OPTIONS", "/app/tasks", "Unsupported method: OPTIONS"},
      {"g\xC3\xA9t", "/app/tasks", "Unsupported method: G\xC3\x89T"},
      {"GET ", "/app/tasks", "Unsupported method: GET "},
      {"GET\r\nX-Evil: 1", "/app/tasks", "Unsupported method: GET\r\nX-EVIL: 1"},
  };
  // Method errors show the name after upper-casing, so "patch" is reported as PATCH. Nothing is
  // trimmed: "GET " with a blank, or with a line break and more text behind it, is not GET and is
  // refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.method);
    EXPECT_TRUE(fails_with(proxy(c.method, c.path), c.error));
  }
  // A NUL inside a method is kept, not cut at: "GET\0X" is no GET.
  EXPECT_TRUE(fails_with(proxy(std::string("GET\0x", 5), "/app/tasks"),
                         std::string("Unsupported method: GET\0X", 25)));
  // No request was cleared above, so this one check covers each refusal in the test.
  EXPECT_TRUE(service.requests().empty());
}

// Upper-casing ASCII letters alone would leave the bytes C5 BF as they are, and the last case
// would be refused as unsupported.
TEST_F(TasksProxyTest, MethodsAreUpperCasedWithTheFullUnicodeMapping) {
  const std::pair<const char*, const char*> cases[] = {
      {"get", "GET"},   {"Delete", "DELETE"},    {"pUt", "PUT"},
      {"POST", "POST"}, {"po\xC5\xBFt", "POST"},  // LATIN SMALL LETTER LONG S upper-cases to S
  };
  for (const auto& [method, sent_method] : cases) {
    SCOPED_TRACE(method);
    service.clear_requests();
    // No reply is installed. The command resolves with whatever status it gets, so a value here
    // just means that the request was made.
    ASSERT_TRUE(proxy(method, "/app/tasks").has_value());
    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, sent_method);
  }
}

// Blanks, controls, quotes, angle brackets, braces and non-ASCII bytes are percent-encoded in the
// path, but existing escapes stay untouched, even the invalid %zz. The query has its own rules: an
// apostrophe becomes %27 there and stays as it is in the path, while braces do the reverse.
// Fragments are dropped, "." segments resolved, and trailing blanks and controls cut off.
TEST_F(TasksProxyTest, PathReachesTheWireAsAWebUrlParserLeavesIt) {
  // Strings with explicit lengths keep an embedded NUL: "/app/tasks/a", 00 and "b" make 14 bytes.
  // The literal with 7F is split so that the "b" is not read as part of the hex escape.
  const std::pair<std::string, std::string> cases[] = {
      {"/app/tasks", "/app/tasks"},
      {"/app/tasks/", "/app/tasks/"},
      {"/app/tasks?status=open&limit=20", "/app/tasks?status=open&limit=20"},
      {"/app/tasks?", "/app/tasks?"},
      {"/app/tasks/a b", "/app/tasks/a%20b"},
      {"/app/tasks/\xC3\xBC?q=\xC3\xBC", "/app/tasks/%C3%BC?q=%C3%BC"},
      {"/app/tasks/a\tb\nc\rd", "/app/tasks/abcd"},
      {"/app/tasks?q=a b&r='x'", "/app/tasks?q=a%20b&r=%27x%27"},
      {"/app/tasks/{a}\"<>`'", "/app/tasks/%7Ba%7D%22%3C%3E%60'"},
      {"/app/tasks/./x", "/app/tasks/x"},
      {"/app/tasks/a.%2e/x/.", "/app/tasks/a.%2e/x/"},  // an encoded dot inside a name
      {"/app/tasks/x?next=a%2Fb%5Cc", "/app/tasks/x?next=a%2Fb%5Cc"},  // the query is no path
      {"/app/tasks/x\\y", "/app/tasks/x/y"},
      {"/app/tasks/x#frag ment", "/app/tasks/x"},
      {"/app/tasks?q=1#frag", "/app/tasks?q=1"},
      {"/app/tasks/x  \x01", "/app/tasks/x"},
      {std::string("/app/tasks/a\x01\x7F"
                   "b",
                   15),
       "/app/tasks/a%01%7Fb"},
      {std::string("/app/tasks/a\0b", 14), "/app/tasks/a%00b"},
      {"/app/tasks/%41%zz?x=%2F", "/app/tasks/%41%zz?x=%2F"},
      {"/app/tasks/a|b^[c]@!$&()*+,;=:~?k=[v]|^`{}", "/app/tasks/a|b^[c]@!$&()*+,;=:~?k=[v]|^`{}"},
  };
  for (const auto& [path, target] : cases) {
    SCOPED_TRACE(path);
    service.clear_requests();
    ASSERT_TRUE(proxy("GET", path).has_value());
    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, target);
  }
}

// Bodies are written without blanks and with sorted keys, for DELETE just as for POST. A null body
// and an absent one both send nothing.
TEST_F(TasksProxyTest, BodiesGoOutAsCompactJsonWhateverTheMethod) {
  struct Case {
    const char* method;
    std::optional<Json> body;
    const char* sent_body;
  };
  const Case cases[] = {
      {"POST", Json::parse(R"({"title":"t","b":{"z":1,"a":2}})"),
       R"({"b":{"a":2,"z":1},"title":"t"})"},
      {"DELETE", Json::parse(R"([1,"x"])"), R"([1,"x"])"},
      {"PUT", Json("text"), R"("text")"},
      {"POST", Json(nullptr), ""},
      {"GET", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + std::string(" ") + c.sent_body);
    service.clear_requests();
    ASSERT_TRUE(proxy(c.method, "/app/tasks/1", c.body).has_value());
    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.method);
    EXPECT_EQ(sent[0].body, c.sent_body);
    // The text null would be four bytes long, so a content-length of 4 would mean that a null body
    // had been written out after all.
    if (!c.body || c.body->is_null()) {
      EXPECT_NE(sent[0].header("content-length"), std::optional<std::string>("4"));
    }
    // The token that sign_in leaves in state.auth_token.
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-123");
  }
}

// The double does not read the bodies of GET requests; their length on the
// wire shows that one went out.
TEST_F(TasksProxyTest, BodyOfAGetRequestGoesOut) {
  ASSERT_TRUE(proxy("get", "/app/tasks", Json::parse(R"({"q":1})")).has_value());
  auto sent = service.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  // The length of {"q":1}, so the whole body was announced.
  EXPECT_EQ(sent[0].header("content-length"), "7");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
}

// A bad status is no error here, in contrast to the inbox commands; the caller gets it as a
// number. A body that is not exactly one JSON value becomes {}, be it empty, HTML or JSON with
// text behind it. A body of null is valid JSON and stays null, so the two can be told apart.
TEST_F(TasksProxyTest, RepliesComeBackWithTheirStatusWhateverItIs) {
  struct Case {
    const char* name;
    CannedReply reply;
    const char* answer;
  };
  // The status arrives before the connection drops inside the body, so the answer keeps 200 and
  // has {} for the part that can't be read.
  CannedReply cut = CannedReply::json(200, {{"padding", std::string(4000, 'x')}});
  cut.drop_during_body = true;
  const Case cases[] = {
      {"404 with error", CannedReply::json(404, {{"error", "no such task"}}),
       R"({"status":404,"json":{"error":"no such task"}})"},
      {"204 empty", CannedReply::text(204, ""), R"({"status":204,"json":{}})"},
      {"502 html", CannedReply::text(502, "<html>bad gateway</html>", "text/html"),
       R"({"status":502,"json":{}})"},
      {"401 handed back", CannedReply::json(401, {{"error", "expired"}}),
       R"({"status":401,"json":{"error":"expired"}})"},
      {"array", CannedReply::text(200, "[1,2]"), R"({"status":200,"json":[1,2]})"},
      {"string", CannedReply::text(200, R"("s")"), R"({"status":200,"json":"s"})"},
      {"number", CannedReply::text(200, "3"), R"({"status":200,"json":3})"},
      {"null", CannedReply::text(200, "null"), R"({"status":200,"json":null})"},
      {"keys sorted, repeated key keeps the last", CannedReply::text(200, R"({"z":1,"a":2,"z":3})"),
       R"({"status":200,"json":{"a":2,"z":3}})"},
      {"json then text", CannedReply::text(200, R"({"a":1} x)"), R"({"status":200,"json":{}})"},
      {"body cut short", cut, R"({"status":200,"json":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.on("GET", "/app/tasks/7", c.reply);
    EXPECT_TRUE(answers(proxy("GET", "/app/tasks/7"), c.answer));
  }
  EXPECT_EQ(state.auth_token.copy(), "tok-123");  // a 401 changes nothing
}

// Both method and path are required and must be strings. The array form takes them by position, so
// ["GET"] is one short, and a bare string is no record at all.
TEST_F(TasksProxyTest, MalformedArgsAreArgumentErrors) {
  const char* cases[] = {
      R"({"args":{"method":"GET"}})",
      R"({"args":{"method":1,"path":2}})",
      R"({"args":["GET"]})",
      R"({"args":"GET /app/tasks"})",
      R"({})",
  };
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    // Calls the command directly, since proxy() can only build well-formed arguments.
    auto r = call("tasks_request", Json::parse(args));
    ASSERT_FALSE(r);
    // Just the start is compared; what follows differs with the fault.
    EXPECT_THAT(r.error(),
                ::testing::StartsWith("invalid args `args` for command `tasks_request`"));
  }
  EXPECT_TRUE(service.requests().empty());
  ASSERT_TRUE(call("tasks_request", Json::parse(R"({"args":["get","/app/tasks"]})")).has_value());
  // Exactly one: the array form with two elements was sent, with body left out, and the malformed
  // calls before it added nothing.
  EXPECT_EQ(service.requests().size(), 1u);
}

}  // namespace
}  // namespace qv::test
