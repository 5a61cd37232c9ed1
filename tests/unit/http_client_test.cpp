// The HTTP client rules over real HTTP against the service double: headers,
// time limits and the failure taxonomy.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "filebox/unique_fd.hpp"
#include "main/http_client.hpp"
#include "main/service_frame.hpp"
#include "support/command_fixture.hpp"
#include "support/temp_folder.hpp"

namespace qv::test {
namespace {

class HttpClientTest : public ::testing::Test {
 protected:
  HttpRequest get(const std::string& path) {
    HttpRequest r;
    r.url = service.base_url() + path;
    return r;
  }
  ServiceDouble service;
};

TEST_F(HttpClientTest, ApiClientSendsJsonHeadersAndTheBearerCredential) {
  service.on("GET", "/x", CannedReply::json(200, {{"ok", true}}));
  auto reply = http_send(api_client(std::string("tok en")), get("/x"));
  ASSERT_TRUE(reply.has_value()) << reply.error().description();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"ok":true})");
  auto sent = service.requests().at(0);
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(sent.header("accept"), "application/json");
  EXPECT_EQ(sent.header("authorization"), "Bearer tok en");
}

TEST_F(HttpClientTest, NoAuthorizationWithoutCredentialAndEmptyCredentialIsSent) {
  service.on("GET", "/x", CannedReply::json(200, {}));
  ASSERT_TRUE(http_send(api_client(std::nullopt), get("/x")).has_value());
  ASSERT_TRUE(http_send(api_client(std::string()), get("/x")).has_value());
  ASSERT_TRUE(http_send(plain_client(), get("/x")).has_value());
  auto sent = service.requests();
  EXPECT_FALSE(sent.at(0).header("authorization").has_value());
  EXPECT_EQ(sent.at(1).header("authorization"), "Bearer");  // "Bearer " and nothing, as sent
  EXPECT_FALSE(sent.at(2).header("content-type").has_value());
}

TEST_F(HttpClientTest, CredentialWithControlCharacterIsRefusedBeforeSending) {
  for (std::string bad :
       {std::string("a\nb"), std::string("a\0b", 3), std::string("a\rb"), std::string("\x7f")}) {
    auto reply = http_send(api_client(bad), get("/x"));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ("Network error: " + reply.error().description(), "Network error: builder error");
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(HttpClientTest, RequestBodiesAndMethods) {
  service.on("POST", "/p", CannedReply::json(201, {}));
  service.on("DELETE", "/d", CannedReply::json(204, {}));
  service.on("PUT", "/u", CannedReply::json(200, {}));
  HttpRequest post = get("/p");
  post.method = "POST";
  post.body = R"({"a":1})";
  EXPECT_EQ(http_send(api_client(std::nullopt), post)->status, 201);
  HttpRequest del = get("/d");
  del.method = "DELETE";
  EXPECT_EQ(http_send(api_client(std::nullopt), del)->status, 204);
  HttpRequest put = get("/u");
  put.method = "PUT";
  put.body = "[]";
  EXPECT_EQ(http_send(api_client(std::nullopt), put)->status, 200);
  auto sent = service.requests();
  EXPECT_EQ(sent.at(0).body, R"({"a":1})");
  EXPECT_EQ(sent.at(1).method, "DELETE");
  EXPECT_EQ(sent.at(1).body, "");
  EXPECT_EQ(sent.at(2).body, "[]");
}

// A file's size is taken before it is sent; the file may grow or shrink
// meanwhile. The part carries exactly the announced length, or the request
// fails: it is never sent malformed.
TEST_F(HttpClientTest, AMultipartPartIsExactlyItsAnnouncedLength) {
  TempFolder dir;
  write_file(dir / "f", "abcdefghij");
  service.on("POST", "/up", CannedReply::json(200, {}));
  auto send = [&](std::int64_t announced) {
    UniqueFd fd(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
    HttpRequest r = get("/up");
    r.method = "POST";
    r.multipart = MultipartFile{"files", "f", "text/plain", fd.get(), announced, 3};
    return http_send(upload_client(), r);
  };

  auto grown = send(4);  // the file grew after its size was read
  ASSERT_TRUE(grown.has_value()) << grown.error().description();
  EXPECT_EQ(grown->status, 200);
  auto sent = service.requests_to("POST", "/up");
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].parts.size(), 1u);
  EXPECT_EQ(sent[0].parts[0].size, 4u);
  EXPECT_EQ(sent[0].parts[0].head, "abcd");

  auto shrunk = send(20);  // the file lost bytes: fails rather than leave the server waiting
  EXPECT_FALSE(shrunk.has_value());
  EXPECT_EQ(service.requests_to("POST", "/up").size(), 1u);
}

TEST_F(HttpClientTest, OnlyASuccessfulBodyIsStreamedToTheSink) {
  service.on("GET", "/ok", CannedReply::text(200, "payload"));
  service.on("GET", "/missing", CannedReply::text(404, "no such file"));
  std::string streamed;
  auto request = [&](const std::string& path) {
    HttpRequest r = get(path);
    r.body_sink = [&](std::string_view chunk) {
      streamed.append(chunk);
      return true;
    };
    return http_send(api_client(std::nullopt), r);
  };
  auto ok = request("/ok");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(streamed, "payload");
  EXPECT_EQ(ok->body, "");
  streamed.clear();
  auto missing = request("/missing");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(streamed, "");
  EXPECT_EQ(missing->body, "no such file");
}

TEST_F(HttpClientTest, StatusesOutside2xxAreRepliesNotFailures) {
  for (int status : {199, 200, 299, 300, 304, 404, 500}) {
    CannedReply r = CannedReply::text(status, "body");
    if (status == 300) r.headers.emplace_back("X-No-Location", "1");
    service.on("GET", "/s", r);
    auto reply = http_send(api_client(std::nullopt), get("/s"));
    if (status == 199) {
      // An informational status alone never completes a reply.
      EXPECT_FALSE(reply.has_value());
      continue;
    }
    ASSERT_TRUE(reply.has_value()) << status;
    EXPECT_EQ(reply->status, status);
    EXPECT_EQ(reply->success(), status >= 200 && status <= 299);
  }
}

TEST_F(HttpClientTest, FailureTexts) {
  // A port with nothing listening.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(probe, reinterpret_cast<sockaddr*>(&addr), len);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
  ::close(probe);

  HttpRequest refused;
  refused.url = closed;
  EXPECT_EQ(http_send(api_client(std::nullopt), refused).error().description(),
            "error sending request for url (" + closed + ")");

  for (std::string bad :
       std::vector<std::string>{"", "not a url/x", "ftp://127.0.0.1/x", "/x", "http://a b/x"}) {
    HttpRequest r;
    r.url = bad;
    EXPECT_EQ(http_send(api_client(std::nullopt), r).error().description(), "builder error") << bad;
  }

  CannedReply dropped;
  dropped.drop = true;
  service.on("GET", "/drop", dropped);
  EXPECT_EQ(http_send(api_client(std::nullopt), get("/drop")).error().description(),
            "error sending request for url (" + service.base_url() + "/drop)");

  CannedReply mid_body = CannedReply::text(200, std::string(4000, 'x'));
  mid_body.drop_during_body = true;
  service.on("GET", "/mid", mid_body);
  auto cut = http_send(api_client(std::nullopt), get("/mid"));
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->status, 200);
  ASSERT_TRUE(cut->body_failure.has_value());
  EXPECT_EQ(cut->body_failure->description(),
            "request or response body error for url (" + service.base_url() + "/mid)");
}

TEST_F(HttpClientTest, TimeLimitCoversTheWholeRequest) {
  // The same code path as the 15 s limit, shortened for the test.
  HttpClient quick = api_client(std::nullopt);
  quick.timeout = std::chrono::milliseconds(300);

  CannedReply late_head;
  late_head.delay = std::chrono::seconds(60);
  service.on("GET", "/late", late_head);
  auto before_head = http_send(quick, get("/late"));
  ASSERT_FALSE(before_head.has_value());
  EXPECT_EQ(before_head.error().description(),
            "error sending request for url (" + service.base_url() + "/late)");

  CannedReply slow_body = CannedReply::text(200, std::string(4000, 'x'));
  slow_body.stall_body = std::chrono::seconds(60);
  service.on("GET", "/slow", slow_body);
  auto during_body = http_send(quick, get("/slow"));
  ASSERT_TRUE(during_body.has_value());
  ASSERT_TRUE(during_body->body_failure.has_value());
  EXPECT_EQ(during_body->body_failure->kind, HttpFailure::Kind::kBody);

  // A limit set on the request replaces the client's.
  HttpRequest generous = get("/ok");
  service.on("GET", "/ok", CannedReply::json(200, {}));
  generous.timeout = std::chrono::seconds(30);
  EXPECT_TRUE(http_send(quick, generous).has_value());
}

TEST_F(HttpClientTest, ApiClientLimitsAre15And120Seconds) {
  EXPECT_EQ(api_client(std::nullopt).timeout, std::chrono::seconds(15));
  EXPECT_EQ(plain_client().timeout, std::chrono::seconds(15));
  EXPECT_EQ(upload_client().timeout, std::chrono::seconds(120));
  EXPECT_EQ(kDownloadRequestTimeout, std::chrono::seconds(120));
}

TEST_F(HttpClientTest, RedirectsKeepTheCredentialOnTheSameHostOnly) {
  ServiceDouble other;
  // "localhost" is another host name than "127.0.0.1", though the same machine.
  std::string other_url = "http://localhost:" + std::to_string(other.port()) + "/landing";
  CannedReply to_other = CannedReply::text(302, "");
  to_other.headers.emplace_back("Location", other_url);
  service.on("GET", "/away", to_other);
  CannedReply to_same = CannedReply::text(302, "");
  to_same.headers.emplace_back("Location", "/here");
  service.on("GET", "/stay", to_same);
  service.on("GET", "/here", CannedReply::json(200, {{"at", "here"}}));
  other.on("GET", "/landing", CannedReply::json(200, {{"at", "landing"}}));

  auto same = http_send(api_client(std::string("secret")), get("/stay"));
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->body, R"({"at":"here"})");
  EXPECT_EQ(service.requests_to("GET", "/here").at(0).header("authorization"), "Bearer secret");

  auto away = http_send(api_client(std::string("secret")), get("/away"));
  ASSERT_TRUE(away.has_value()) << away.error().description();
  EXPECT_EQ(away->body, R"({"at":"landing"})");
  EXPECT_FALSE(other.requests().at(0).header("authorization").has_value());

  CannedReply loop = CannedReply::text(302, "");
  loop.headers.emplace_back("Location", "/loop");
  service.on("GET", "/loop", loop);
  EXPECT_EQ(http_send(api_client(std::nullopt), get("/loop")).error().kind,
            HttpFailure::Kind::kRedirect);
}

using ServiceFrameTest = CommandTest;

TEST_F(ServiceFrameTest, ReplyStyles) {
  struct Case {
    int status;
    std::string body;
    std::string action;  // action style answer: "null" or the error
  };
  const Case cases[] = {
      {204, "", "null"},
      {200, "not json", "null"},
      {400, R"({"error":""})", ""},
      {400, R"({"error":"Agent busy"})", "Agent busy"},
      {400, R"({"error":42})", "Failed"},
      {400, R"([1])", "Failed"},
      {400, "null", "Failed"},
      {500, "<html>oops</html>", "Failed"},
      {300, R"({"error":"moved"})", "moved"},
  };
  for (const auto& c : cases) {
    service.on("POST", "/a", CannedReply::text(c.status, c.body, "application/json"));
    auto reply = send_service("tok", {"POST", "/a", "{}", std::nullopt});
    ASSERT_TRUE(reply.has_value());
    auto answer = action_style(*reply, "Failed");
    if (c.action == "null") {
      EXPECT_TRUE(answers(answer, "null")) << c.body;
    } else {
      EXPECT_TRUE(fails_with(answer, c.action)) << c.body;
    }
  }
  service.on("GET", "/r", CannedReply::text(500, R"({"ok":true})"));
  auto failed = send_service("tok", {"GET", "/r", std::nullopt, std::nullopt});
  EXPECT_EQ(read_style_json(*failed).error(), "API error: HTTP 500");
  service.on("GET", "/r", CannedReply::text(200, ""));
  auto empty = send_service("tok", {"GET", "/r", std::nullopt, std::nullopt});
  EXPECT_EQ(read_style_json(*empty).error(), "Parse error: error decoding response body");
  service.on("GET", "/r", CannedReply::text(200, R"({"b":1,"a":2})"));
  auto ok = send_service("tok", {"GET", "/r", std::nullopt, std::nullopt});
  EXPECT_EQ(write_json(*read_style_json(*ok)), R"({"a":2,"b":1})");
}

TEST_F(ServiceFrameTest, CredentialCopyAndPathSegments) {
  EXPECT_EQ(copy_credential(state).error(), "not_authenticated");
  EXPECT_EQ(copy_credential(state, "Not authenticated").error(), "Not authenticated");
  state.auth_token.set(std::string());
  EXPECT_EQ(copy_credential(state).value(), "");
  EXPECT_EQ(path_segment("a b/é").value(), "a%20b%2F%C3%A9");
  EXPECT_EQ(path_segment("").value(), "");
  EXPECT_FALSE(path_segment(".").has_value());
  EXPECT_FALSE(path_segment("..").has_value());
  EXPECT_EQ(path_segment("...").value(), "...");
}

TEST_F(ServiceFrameTest, ServiceUrlUsesTheBaseWithoutTrailingSlash) {
  ScopedEnv base("DESKTOP_QV_BASE_URL", service.base_url() + "///");
  EXPECT_EQ(service_url("/desktop/agents"), service.base_url() + "/desktop/agents");
  ScopedEnv empty("DESKTOP_QV_BASE_URL", std::string());
  EXPECT_EQ(send_service("tok", {"GET", "/x", std::nullopt, std::nullopt}).error(),
            "Network error: builder error");
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

TEST(ServiceDoubleControl, RoutesCanBeAddedOverHttp) {
  ServiceDouble service;
  HttpRequest add;
  add.method = "POST";
  add.url = service.base_url() + "/__double/routes";
  add.body = R"([{"method":"GET","path":"/hello","status":201,"body":{"hi":1}}])";
  auto added = http_send(plain_client(), add);
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(added->status, 200) << added->body;
  HttpRequest hello;
  hello.url = service.base_url() + "/hello";
  auto reply = http_send(plain_client(), hello);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 201);
  EXPECT_EQ(reply->body, R"({"hi":1})");
}

// Replies in sequence, by query and by time: the sample service and the
// page's tests script a service that changes while the application runs.
TEST(ServiceDoubleControl, RoutesBySequenceQueryAndTime) {
  ServiceDouble service;
  service.add_routes(nlohmann::json::parse(R"([
    {"method":"GET","path":"/seq","sequence":[{"body":"one"},{"status":500,"body":"two"}]},
    {"method":"GET","path":"/q","body":"any"},
    {"method":"GET","path":"/q","query":{"type":"images"},"body":"images"},
    {"method":"GET","path":"/q","query":{"type":"images","offset":"10"},"body":"images 2"},
    {"method":"GET","path":"/t","body":"early"},
    {"method":"GET","path":"/t","after_ms":600000,"body":"late"}
  ])"));
  auto get = [&](const std::string& target) {
    HttpRequest request;
    request.url = service.base_url() + target;
    auto reply = http_send(plain_client(), request);
    return reply ? std::to_string(reply->status) + " " + reply->body : reply.error().description();
  };
  EXPECT_EQ(get("/seq"), "200 one");
  EXPECT_EQ(get("/seq"), "500 two");
  EXPECT_EQ(get("/seq"), "500 two");
  service.add_routes(nlohmann::json::parse(
      R"({"method":"GET","path":"/cycle","cycle":true,"sequence":[{"body":"a"},{"body":"b"}]})"));
  EXPECT_EQ(get("/cycle") + get("/cycle") + get("/cycle"), "200 a200 b200 a");
  EXPECT_EQ(get("/q?limit=25"), "200 any");
  EXPECT_EQ(get("/q?type=images&limit=25"), "200 images");
  EXPECT_EQ(get("/q?offset=10&type=images"), "200 images 2");
  EXPECT_EQ(get("/q?type=image%73"), "200 images");
  EXPECT_EQ(get("/t"), "200 early");
  // A route with the same conditions replaces the earlier one.
  service.add_routes(nlohmann::json::parse(R"({"method":"GET","path":"/q","body":"other"})"));
  EXPECT_EQ(get("/q"), "200 other");
}

}  // namespace
}  // namespace qv::test
