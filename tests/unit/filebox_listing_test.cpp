// list_stowbay_files: the query string built from the filters, and the reply
// read into the page's result.
#include "support/command_fixture.hpp"

namespace qv::test {
namespace {

constexpr char kFiles[] = "/desktop/stowbay/files";

class ListingTest : public CommandTest {
 protected:
  ListingTest() { sign_in(); }
};

TEST_F(ListingTest, QueryStringFromTheFilters) {
  service.on("GET", kFiles, CannedReply::json(200, {{"ok", true}}));
  // The arguments come out in a fixed order (q, type, dateFrom, dateTo, limit, offset), however
  // the caller gives them. Empty strings and nulls are left out, but two spaces are a real search.
  // An offset of 0 is dropped as the default start, while a limit of 0 is sent.
  const std::pair<Json, std::string> cases[] = {
      {Json::object(), ""},
      {{{"q", "tax report"}, {"fileType", "documents"}, {"limit", 25u}, {"offset", 0u}},
       "q=tax%20report&type=documents&limit=25"},
      {{{"limit", 0u}}, "limit=0"},
      {{{"offset", 50u}}, "offset=50"},
      {{{"offset", 10u}}, "offset=10"},
      {{{"q", ""}, {"fileType", ""}, {"dateFrom", ""}, {"dateTo", ""}}, ""},
      {{{"q", "  "}}, "q=%20%20"},
      {{{"q", "a&b=c"}}, "q=a%26b%3Dc"},
      {{{"q", "café"}}, "q=caf%C3%A9"},
      {{{"dateFrom", "2024-05-01"}, {"dateTo", "2024-06-01"}},
       "dateFrom=2024-05-01&dateTo=2024-06-01"},
      {{{"q", nullptr}, {"limit", nullptr}}, ""},
      {{{"offset", 5u}, {"limit", 4294967295u}, {"dateTo", "z"}, {"q", "x"}},
       "q=x&dateTo=z&limit=4294967295&offset=5"},
  };
  for (const auto& [args, query] : cases) {
    // Without this, the count of one request below would include those of earlier cases.
    service.clear_requests();
    auto r = call("list_stowbay_files", args);
    ASSERT_TRUE(r.has_value()) << args.dump() << " " << r.error();
    auto sent = service.requests_to("GET", kFiles);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, query) << args.dump();
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-123");
  }
}

TEST_F(ListingTest, ReplyBecomesFilesAndTotal) {
  // The size arrives as the string "12" and is written as the number 12; fields the reply leaves
  // out are written as null.
  const std::string entry = R"({"id":"a","filename":"a.txt","file_size":"12"})";
  const std::string written =
      R"({"id":"a","filename":"a.txt","file_size":12,"file_size_formatted":null,"mime_type":null,)"
      R"("created_at":null,"is_public":null,"share_url":null,"shared_at":null})";
  // Without a total the number of files stands in for it, so two entries give 2, while a given 40
  // is kept beside one entry. Null counts as absent, and "ok": false is not an error.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"ok":true,"files":[)" + entry + "," + entry + "]}",
       "{\"files\":[" + written + "," + written + "],\"total\":2}"},
      {R"({"ok":true,"files":[)" + entry + R"(],"total":40})",
       "{\"files\":[" + written + "],\"total\":40}"},
      {R"({"ok":true})", R"({"files":[],"total":0})"},
      {R"({"ok":true,"files":null,"total":null})", R"({"files":[],"total":0})"},
      {R"({"ok":false,"files":[]})", R"({"files":[],"total":0})"},
  };
  for (const auto& [body, result] : cases) {
    service.on("GET", kFiles, CannedReply::text(200, body, "application/json"));
    EXPECT_TRUE(answers(call("list_stowbay_files"), result)) << body;
  }
}

TEST_F(ListingTest, FailuresOfTheReply) {
  // A total must be a number, unlike file_size, which may be a string. An entry without file_size
  // or a reply without ok spoils the whole answer. For 401 and 500 the status alone makes the
  // text.
  const std::pair<CannedReply, std::string> cases[] = {
      {CannedReply::text(200, R"({"ok":true,"total":"3"})"),
       "Parse error: error decoding response body"},
      {CannedReply::text(200, R"({"ok":true,"files":[{"id":"a"}]})"),
       "Parse error: error decoding response body"},
      {CannedReply::text(200, R"({"files":[]})"), "Parse error: error decoding response body"},
      {CannedReply::json(401, {{"error", "expired"}}), "API error: HTTP 401"},
      {CannedReply::json(500, {}), "API error: HTTP 500"},
  };
  for (const auto& [reply, error] : cases) {
    service.on("GET", kFiles, reply);
    EXPECT_TRUE(fails_with(call("list_stowbay_files"), error));
  }
  // The constructor signed in, so the token is taken away here. The emptied record then shows that
  // the command fails before it sends anything.
  state.auth_token.set(std::nullopt);
  service.clear_requests();
  EXPECT_TRUE(fails_with(call("list_stowbay_files"), "not_authenticated"));
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace qv::test
