// The HTTP client rules over real HTTP against the service double: headers,
// time limits and the failure taxonomy.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "filebox/unique_fd.hpp"
#include "service/http_client.hpp"
#include "service/service_frame.hpp"
#include "service/text_rules.hpp"
#include "support/command_fixture.hpp"
#include "support/temp_folder.hpp"
#include "support/time_limits.hpp"

namespace qv::test {
namespace {

// A request to "/from" that the service answers with a redirect.
struct RedirectCase {
  const char* method;
  const char* body;  // nullptr: none; "FILE": a file as a multipart part
  int redirect;
  // True when the request must reach "/here" on the same service; false when http_send must give
  // up with a redirect failure.
  bool followed;
  std::string location = "/here";
};

// GoogleTest builds a new fixture object for each test, so routes and recorded requests do not
// carry over from one test to the next. Within a test they do add up, which is why checks that
// count requests after several sends have to clear them first.
class HttpClientTest : public ::testing::Test {
 protected:
  // Sets just the URL and leaves the other fields at their defaults, which the tests rely on to
  // mean a GET. Callers fill in the method, body, sink or time limit before sending.
  HttpRequest get(const std::string& path) {
    HttpRequest r;
    r.url = service.base_url() + path;
    return r;
  }

  // Either the redirect is refused as a redirect failure and nothing is sent
  // on, or the same request, credential included, arrives at "/here".
  void check_redirect(const RedirectCase& c) {
    // A missing body becomes "" so that it can be compared with the empty body that arrives.
    // Whether r.body is set at all still depends on c.body, because a GET without a body and a GET
    // with one are treated differently on a redirect.
    const std::string body = c.body ? c.body : "";
    SCOPED_TRACE(std::string(c.method) + " " + body + " " + std::to_string(c.redirect) + " " +
                 c.location);
    // The callers run this helper in a loop against one service. Without this the counts of 1
    // below would include the requests of earlier cases.
    service.clear_requests();
    CannedReply moved = CannedReply::text(c.redirect, "");
    moved.headers.emplace_back("Location", c.location);
    service.on(c.method, "/from", moved);
    // "/here" answers five methods, so a request whose method was changed on the way would still
    // get a reply. The mistake then shows in requests_to(c.method, "/here"), which would find
    // nothing.
    for (const char* m : {"GET", "POST", "PUT", "PATCH", "DELETE"})
      service.on(m, "/here", CannedReply::json(200, {{"at", "here"}}));

    write_file(dir / "f", "file bytes");
    // The multipart part is given the bare descriptor number, so this owner has to outlive
    // http_send, including the second sending after a redirect.
    UniqueFd fd(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
    HttpRequest r = get("/from");
    r.method = c.method;
    if (body == "FILE") {
      // 10 is the length of "file bytes", the announced size of the part.
      r.multipart = MultipartFile{"files", "f", "text/plain", fd.get(), 10, 4};
    } else if (c.body) {
      r.body = body;
    }
    auto reply = http_send(with_bearer(plain_client(), std::string("secret")), r);
    if (!c.followed) {
      // A failed ASSERT leaves this helper and not the calling test, so the loop in the caller
      // goes on with its next case.
      ASSERT_FALSE(reply.has_value()) << reply->status << " " << reply->body;
      // The text names the URL that was asked for, not the refused Location.
      EXPECT_EQ(reply.error().description(),
                "error following redirect for url (" + service.base_url() + "/from)");
      EXPECT_EQ(service.requests().size(), 1u);  // only the request that was redirected
      return;
    }
    ASSERT_TRUE(reply.has_value()) << reply.error().description();
    EXPECT_EQ(reply->body, R"({"at":"here"})");
    auto arrived = service.requests_to(c.method, "/here");
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].header("authorization"), "Bearer secret");
    // By now the file has been sent once, to "/from". Finding "file bytes" from its first byte
    // shows that the second sending starts again at the beginning of the file instead of where the
    // first one stopped.
    if (body == "FILE") {
      ASSERT_EQ(arrived[0].parts.size(), 1u);
      EXPECT_EQ(arrived[0].parts[0].head, "file bytes");
    } else {
      EXPECT_EQ(arrived[0].body, body);
    }
  }

  ServiceDouble service;
  TempFolder dir;
};

TEST_F(HttpClientTest, ApiClientSendsJsonHeadersAndTheBearerCredential) {
  service.on("GET", "/x", CannedReply::json(200, {{"ok", true}}));
  // The blank inside the credential shows that it goes into the header unchanged, neither quoted
  // nor encoded.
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
  // The three sends are told apart by their order alone: index 0 has no credential, 1 has an empty
  // one and 2 comes from the plain client.
  ASSERT_TRUE(http_send(api_client(std::nullopt), get("/x")).has_value());
  ASSERT_TRUE(http_send(api_client(std::string()), get("/x")).has_value());
  ASSERT_TRUE(http_send(plain_client(), get("/x")).has_value());
  auto sent = service.requests();
  EXPECT_FALSE(sent.at(0).header("authorization").has_value());
  // An absent credential and an empty one are different: std::nullopt sends no header, while an
  // empty string still sends one. The blank after "Bearer" is gone once the header has been
  // parsed.
  EXPECT_EQ(sent.at(1).header("authorization"), "Bearer");  // "Bearer " and nothing, as sent
  EXPECT_FALSE(sent.at(2).header("content-type").has_value());
}

TEST_F(HttpClientTest, CredentialWithControlCharacterIsRefusedBeforeSending) {
  // The string with the zero byte needs its length of 3 written out; built from the literal alone
  // it would end at the zero and be the harmless "a". "\x7f" covers the control character that
  // lies above the printable range.
  for (std::string bad :
       {std::string("a\nb"), std::string("a\0b", 3), std::string("a\rb"), std::string("\x7f")}) {
    auto reply = http_send(api_client(bad), get("/x"));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ("Network error: " + reply.error().description(), "Network error: builder error");
  }
  // Checked once after the loop, so it covers the four credentials together.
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
  // A request without a body arrives with an empty one, not with a placeholder such as "{}" or
  // "null".
  EXPECT_EQ(sent.at(1).body, "");
  EXPECT_EQ(sent.at(2).body, "[]");
}

// A file's size is taken before it is sent; the file may grow or shrink
// meanwhile. The part carries exactly the announced length, or the request
// fails: it is never sent malformed.
TEST_F(HttpClientTest, AMultipartPartIsExactlyItsAnnouncedLength) {
  // This folder hides the fixture's member of the same name for the rest of the test, and the
  // lambda below opens the file from here.
  TempFolder dir;
  write_file(dir / "f", "abcdefghij");
  service.on("POST", "/up", CannedReply::json(200, {}));
  // The file holds ten bytes throughout; only the announced length changes, which stands in for a
  // file that changed size. Opening it anew on each call makes the reading start at offset 0.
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
  // The size is that of the whole part, so 4 shows that the remaining six bytes were not sent
  // after "abcd".
  EXPECT_EQ(sent[0].parts[0].size, 4u);
  EXPECT_EQ(sent[0].parts[0].head, "abcd");

  // Ten bytes are there and twenty were announced, so the file runs out halfway through the part.
  auto shrunk = send(20);  // the file lost bytes: fails rather than leave the server waiting
  ASSERT_FALSE(shrunk.has_value());
  // The cause is the file, not the network.
  EXPECT_EQ(shrunk.error().description(),
            "error reading the file being sent for url (" + service.base_url() + "/up)");
  // The file simply ended early. No read failed, so there is no system error number to report.
  EXPECT_EQ(shrunk.error().file_error, 0);
  // Still the one request from the first call: the upload that was broken off does not count as an
  // arrived request.
  EXPECT_EQ(service.requests_to("POST", "/up").size(), 1u);
}

TEST_F(HttpClientTest, OnlyASuccessfulBodyIsStreamedToTheSink) {
  service.on("GET", "/ok", CannedReply::text(200, "payload"));
  service.on("GET", "/missing", CannedReply::text(404, "no such file"));
  std::string streamed;
  auto request = [&](const std::string& path) {
    HttpRequest r = get(path);
    // The sink refers to the streamed string outside the lambda, so that string must live until
    // http_send returns.
    r.body_sink = [&](std::string_view chunk) {
      streamed.append(chunk);
      return true;
    };
    return http_send(api_client(std::nullopt), r);
  };
  auto ok = request("/ok");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(streamed, "payload");
  // Bytes given to the sink are not kept a second time in the reply. A caller that sets a sink
  // must not look for a successful body here.
  EXPECT_EQ(ok->body, "");
  // Without this the payload of the first request would still be there, and the check that a 404
  // adds nothing would fail.
  streamed.clear();
  auto missing = request("/missing");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(streamed, "");
  EXPECT_EQ(missing->body, "no such file");
}

TEST_F(HttpClientTest, StatusesOutside2xxAreRepliesNotFailures) {
  // The list holds both ends of the success range and their neighbours (199 and 200, 299 and 300),
  // so a range check that is off by one shows up.
  for (int status : {199, 200, 299, 300, 304, 404, 500}) {
    CannedReply r = CannedReply::text(status, "body");
    // A 300 without a Location gives the client nowhere to go, so it comes back as an ordinary
    // reply instead of a redirect failure.
    if (status == 300) r.headers.emplace_back("X-No-Location", "1");
    // The path stays the same, so each registration replaces the route of the previous status.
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
  // The port stays 0, which lets the system choose a free one when the socket is bound.
  // getsockname then reads the choice back. The socket is closed without ever listening, so a
  // connection to that port is refused.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(probe, reinterpret_cast<sockaddr*>(&addr), len);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  // The port comes back in network byte order and has to be converted before it is written into
  // the URL.
  std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
  ::close(probe);

  HttpRequest refused;
  refused.url = closed;
  EXPECT_EQ(http_send(api_client(std::nullopt), refused).error().description(),
            "error sending request for url (" + closed + ")");

  // These fail before a connection is tried: an empty URL, one without a scheme, one with a scheme
  // that is not HTTP, a path without a host, and a blank inside the host. The text is then a bare
  // "builder error" with no URL in it.
  for (std::string bad :
       std::vector<std::string>{"", "not a url/x", "ftp://127.0.0.1/x", "/x", "http://a b/x"}) {
    HttpRequest r;
    r.url = bad;
    EXPECT_EQ(http_send(api_client(std::nullopt), r).error().description(), "builder error") << bad;
  }

  // A connection closed before any reply gives the same text as one that was refused, so the text
  // does not tell the two apart.
  CannedReply dropped;
  dropped.drop = true;
  service.on("GET", "/drop", dropped);
  EXPECT_EQ(http_send(api_client(std::nullopt), get("/drop")).error().description(),
            "error sending request for url (" + service.base_url() + "/drop)");

  CannedReply mid_body = CannedReply::text(200, std::string(4000, 'x'));
  mid_body.drop_during_body = true;
  service.on("GET", "/mid", mid_body);
  auto cut = http_send(api_client(std::nullopt), get("/mid"));
  // Once the head has arrived the call counts as answered, even if the body breaks off. The
  // failure is kept in body_failure beside the status, so a caller has to look there before using
  // the body.
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->status, 200);
  ASSERT_TRUE(cut->body_failure.has_value());
  EXPECT_EQ(cut->body_failure->description(),
            "request or response body error for url (" + service.base_url() + "/mid)");
}

TEST_F(HttpClientTest, TimeLimitCoversTheWholeRequest) {
  // The same code path as the 15 s limit, shortened for the test.
  HttpClient quick = api_client(std::nullopt);
  // The delays below are 60 s, far above this limit, so it is the limit that ends these requests
  // and not the service.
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
  // This limit must run out after the head has arrived but before the body is complete; sooner,
  // and the request would fail as a sending failure with no reply. The helper supplies the value,
  // and setting it on the request puts it in place of the 300 ms.
  auto during_body = with_limit_past_the_head([&](std::chrono::milliseconds limit) {
    HttpRequest request = get("/slow");
    request.timeout = limit;
    return http_send(quick, request);
  });
  ASSERT_TRUE(during_body.has_value());
  ASSERT_TRUE(during_body->body_failure.has_value());
  // Time running out during the body has no kind of its own here. It is reported like any other
  // break in the body.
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

// A redirect is followed only to the request's own scheme, host and port, so
// that neither the credential nor a request body ever leaves the service's
// origin. Another port is another origin, and so is another name for the
// same machine.
TEST_F(HttpClientTest, RedirectsAreFollowedOnlyWithinTheRequestsOrigin) {
  // Both services run on this machine, so their addresses differ in the port. Its "/here" says
  // "elsewhere", so a redirect followed by mistake would show in the body as well as in the
  // recorded requests.
  ServiceDouble other;
  for (const char* m : {"GET", "POST"})
    other.on(m, "/here", CannedReply::json(200, {{"at", "elsewhere"}}));
  const std::string port = std::to_string(service.port());
  const RedirectCase cases[] = {
      {"GET", nullptr, 302, true, "/here"},
      {"GET", nullptr, 302, true, service.base_url() + "/here"},
      {"GET", nullptr, 301, true, "HTTP://127.0.0.1:" + port + "/here"},
      {"POST", "{}", 307, true, "/here"},
      {"POST", R"({"refresh_token":"r"})", 308, true, service.base_url() + "/here"},
      {"POST", "FILE", 307, true, "here"},
      {"GET", nullptr, 302, false, other.base_url() + "/here"},
      {"GET", nullptr, 302, false, "//127.0.0.1:" + std::to_string(other.port()) + "/here"},
      {"GET", nullptr, 302, false, "http://localhost:" + port + "/here"},
      {"GET", nullptr, 302, false, "https://127.0.0.1:" + port + "/here"},
      {"GET", nullptr, 302, false, "http://127.0.0.1/here"},
      {"POST", R"({"refresh_token":"r"})", 307, false, other.base_url() + "/here"},
      {"POST", R"({"refresh_token":"r"})", 308, false, "http://localhost:" + port + "/here"},
      {"POST", "FILE", 307, false, other.base_url() + "/here"},
  };
  for (const auto& c : cases) check_redirect(c);
  // Covers the refused cases together: neither a credential nor a body reached the other port.
  EXPECT_TRUE(other.requests().empty());

  // The host name is compared without regard to case.
  service.clear_requests();
  CannedReply to_cased = CannedReply::text(302, "");
  to_cased.headers.emplace_back("Location", "http://LocalHost:" + port + "/here");
  service.on("GET", "/cased", to_cased);
  // The GET route for "/here" is still the one that check_redirect registered, since
  // clear_requests removes recorded requests and not routes.
  HttpRequest cased;
  cased.url = "http://localhost:" + port + "/cased";
  auto followed = http_send(plain_client(), cased);
  ASSERT_TRUE(followed.has_value()) << followed.error().description();
  EXPECT_EQ(followed->body, R"({"at":"here"})");

  // "/loop" points to itself within the same origin, so the origin check lets it pass and the
  // chain has to be cut off as too long. The other three name schemes that are not followed. Both
  // reasons end in the same kind of failure.
  for (std::string location : {"/loop", "ftp://127.0.0.1/x", "file:///etc/passwd", "mailto:a@b"}) {
    CannedReply loop = CannedReply::text(302, "");
    loop.headers.emplace_back("Location", location);
    service.on("GET", "/loop", loop);
    EXPECT_EQ(http_send(api_client(std::nullopt), get("/loop")).error().kind,
              HttpFailure::Kind::kRedirect)
        << location;
  }
}

TEST(SameOrigin, SchemeHostAndPortWithTheDefaultPortsWritten) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"http://h/x", "http://h:80/y", true},
      {"https://h/", "https://h:443/z?q#f", true},
      {"http://h/", "http://H/", true},
      {"http://user:pw@h/", "http://h/", true},
      {"http://[::1]/", "http://[::1]:80/", true},
      {"http://h/", "https://h/", false},
      {"http://h:443/", "https://h/", false},
      {"http://h/", "http://h:8080/", false},
      {"http://h/", "http://h.evil/", false},
      {"http://h/", "http://hx/", false},
      {"http://h/", "ftp://h/", false},
      {"http://h/", "not a url", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    // Each pair is tried in both orders, because the answer must not depend on which URL is the
    // request and which the target.
    EXPECT_EQ(same_origin(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(same_origin(c.b, c.a), c.same) << c.b << " " << c.a;
  }
}

// Heads of a broken or hostile server, byte for byte. The status is the one
// on the first line of the head; a later line that begins "HTTP/" is only a
// header. A head that is no HTTP head at all is a sending failure.
TEST_F(HttpClientTest, HostileReplyHeads) {
  struct Case {
    const char* name;
    std::string raw;
    int status;  // 0: the request fails as a sending failure
    std::string body;
  };
  // In the first case "HTTP/1.1 500 Oops: x" has a colon and so passes as a header, leaving the
  // status at 200. In the second, the 100 head is skipped and the status comes from the first line
  // of the next head, 200 and not 404. Without the colon the line is no header, and the whole head
  // is refused.
  const Case cases[] = {
      {"a header line that looks like a status line",
       "HTTP/1.1 200 OK\r\nHTTP/1.1 500 Oops: x\r\nContent-Length: 4\r\n\r\ngood", 200, "good"},
      {"the same after an informational head",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nHTTP/1.0 404 x: y\r\nContent-Length: 2\r\n"
       "\r\nok",
       200, "ok"},
      {"an error head with a success line among its headers",
       "HTTP/1.1 500 Oops\r\nHTTP/1.1 200 OK: y\r\nContent-Length: 4\r\n\r\nfail", 500, "fail"},
      {"a header line without a colon", "HTTP/1.1 200 OK\r\nHTTP/1.1 500 Oops\r\n\r\n", 0, ""},
      {"a malformed status line", "HTTP/1.1 abc\r\nContent-Length: 0\r\n\r\n", 0, ""},
      {"a status line without a status", "HTTP/1.1\r\n\r\n", 0, ""},
      {"a status out of range", "HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n", 0, ""},
      {"an HTTP/0.9 reply", "just some bytes\n", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CannedReply raw;
    raw.raw = c.raw;
    service.on("GET", "/raw", raw);
    std::string streamed;
    HttpRequest r = get("/raw");
    // The sink is set for every case, so the last check also shows where a body went: "good" to
    // the sink, "fail" into the reply.
    r.body_sink = [&](std::string_view chunk) {
      streamed.append(chunk);
      return true;
    };
    auto reply = http_send(api_client(std::nullopt), r);
    if (c.status == 0) {
      ASSERT_FALSE(reply.has_value());
      EXPECT_EQ(reply.error().description(),
                "error sending request for url (" + service.base_url() + "/raw)");
      continue;
    }
    ASSERT_TRUE(reply.has_value()) << reply.error().description();
    EXPECT_EQ(reply->status, c.status);
    EXPECT_FALSE(reply->body_failure.has_value());
    // A successful body goes to the sink, any other stays in the reply.
    EXPECT_EQ(reply->success() ? streamed : reply->body, c.body);
  }
}

// libcurl follows the first Location that is not empty, whatever comes
// before or after it: the origin check reads the same one.
TEST_F(HttpClientTest, TheOriginCheckReadsTheLocationLibcurlFollows) {
  ServiceDouble elsewhere;
  elsewhere.on("GET", "/x", CannedReply::json(200, {{"at", "elsewhere"}}));
  service.on("GET", "/here", CannedReply::json(200, {{"at", "here"}}));
  const std::string away = elsewhere.base_url() + "/x";
  struct Case {
    const char* name;
    // Holds the status line and the Location lines, each with its line end. The length header and
    // the blank line that closes the head are added in the loop.
    std::string head;
    bool followed;  // to /here; otherwise refused
  };
  // With an empty Location first, a check that read just the first line would see no target while
  // libcurl went on to the other origin. With "/here" first, a check that read the last line would
  // refuse a redirect that stays at home.
  const Case cases[] = {
      {"an empty Location, then another origin",
       "HTTP/1.1 302 Found\r\nLocation:\r\nLocation: " + away + "\r\n", false},
      {"a blank Location, then another origin",
       "HTTP/1.1 307 Temporary Redirect\r\nLocation:   \r\nLocation: " + away + "\r\n", false},
      {"a Location of one blank, then another origin",
       "HTTP/1.1 302 Found\r\nLocation: \r\nLocation: " + away + "\r\n", false},
      {"a Location of a tab, then another origin",
       "HTTP/1.1 302 Found\r\nLocation:\t\r\nLocation: " + away + "\r\n", false},
      {"the origin's own, then another origin",
       "HTTP/1.1 302 Found\r\nLocation: /here\r\nLocation: " + away + "\r\n", true},
      {"an empty Location, then the origin's own",
       "HTTP/1.1 301 Moved\r\nLocation:\r\nLocation: /here\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CannedReply raw;
    raw.raw = c.head + "Content-Length: 0\r\n\r\n";
    service.on("GET", "/from", raw);
    auto reply = http_send(api_client(std::nullopt), get("/from"));
    if (c.followed) {
      ASSERT_TRUE(reply.has_value()) << reply.error().description();
      EXPECT_EQ(reply->body, R"({"at":"here"})");
    } else {
      ASSERT_FALSE(reply.has_value()) << reply->status << " " << reply->body;
      EXPECT_EQ(reply.error().description(),
                "error following redirect for url (" + service.base_url() + "/from)");
    }
    // Holds for the followed cases too: the second Location must not be tried after the first.
    EXPECT_TRUE(elsewhere.requests().empty());
  }
}

// Only a reply that marks its body's end shows that a body read without a
// failure is whole; one delimited by the connection's close does not.
TEST_F(HttpClientTest, ARepliesEndIsMarkedByItsLengthOrChunks) {
  // The flag is the expected end_marked. "Chunked" with a capital shows that the coding's name is
  // compared without regard to case; its body is one chunk of 4 bytes and the closing chunk of 0.
  // A length of 0 marks an empty body as whole.
  const std::pair<std::string, bool> cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody", true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbody", false},
      {"HTTP/1.0 200 OK\r\n\r\nbody", false},
  };
  for (const auto& [raw_reply, marked] : cases) {
    SCOPED_TRACE(raw_reply);
    CannedReply raw;
    raw.raw = raw_reply;
    service.on("GET", "/r", raw);
    auto reply = http_send(api_client(std::nullopt), get("/r"));
    ASSERT_TRUE(reply.has_value()) << reply.error().description();
    EXPECT_EQ(reply->end_marked, marked);
    // A missing mark is not a failure. A caller that needs the whole body has to check end_marked
    // as well as body_failure.
    EXPECT_FALSE(reply->body_failure.has_value());
  }
}

// A redirect that would drop a request's body or change its method (301, 302
// and 303 for a request with a body, 303 for any method but GET and HEAD) is
// a failure and is not followed; 307 and 308 send the same request again.
TEST_F(HttpClientTest, ARedirectNeverDropsTheBodyOrChangesTheMethod) {
  // The body matters as well as the method: a GET with "{}" is refused at 302, while a GET without
  // a body is followed at 301 and 303. Among requests without a body, DELETE is followed at 301
  // but refused at 303, and PATCH is refused at 302.
  const RedirectCase cases[] = {
      {"POST", "{}", 301, false},   {"POST", "{}", 302, false},      {"POST", "{}", 303, false},
      {"POST", "{}", 307, true},    {"POST", "{}", 308, true},       {"POST", "FILE", 302, false},
      {"POST", "FILE", 303, false}, {"POST", "FILE", 307, true},     {"PUT", "[]", 301, false},
      {"PUT", "[]", 303, false},    {"PUT", "[]", 308, true},        {"PATCH", nullptr, 302, false},
      {"GET", "{}", 302, false},    {"DELETE", nullptr, 303, false}, {"DELETE", nullptr, 301, true},
      {"GET", nullptr, 303, true},  {"GET", nullptr, 301, true},
  };
  for (const auto& c : cases) check_redirect(c);
}

// A failure text decodes no more of a body than the characters it shows: the
// body goes on past a page that cannot be read, and a decoder that read on
// would crash. Windows of the decoder end inside characters and shift
// sequences on the way.
TEST(ReplyTextStart, DecodesOnlyWhatTheTextShows) {
  // Memory protection works on whole pages, so the readable part has to be a multiple of the page
  // size. With pages of 4096 bytes, 128 * 1024 is 32 of them.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t readable = 128 * 1024;
  void* map =
      ::mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  // From here on a read beyond the readable part ends the test program with a memory fault instead
  // of failing an expectation.
  ASSERT_EQ(::mprotect(static_cast<char*>(map) + readable, page, PROT_NONE), 0);
  struct Case {
    const char* content_type;
    std::string unit;  // repeated to fill the body
    std::string text;  // what one unit reads as
  };
  // The lengths of the units differ so that fixed windows cut them at varying places. The UTF-16LE
  // unit is a surrogate pair and an "a", 6 bytes for 2 characters, and needs its length written
  // out because of the zero bytes. The ISO-2022-JP unit takes 9 bytes for 2 characters, so 4096
  // characters need 2048 * 9 = 18432 bytes, well within the readable 131072.
  const Case cases[] = {
      {"text/plain", "\xC3\xA9", "\xC3\xA9"},
      {"text/plain; charset=ISO-8859-1", "\xE9", "\xC3\xA9"},
      {"text/plain; charset=UTF-16LE",
       std::string("\x3D\xD8\x00\xDE"
                   "a\0",
                   6),
       "\xF0\x9F\x98\x80"
       "a"},
      {"text/plain; charset=ISO-2022-JP", "\x1B$B\x30\x21\x1B(Bx",
       "\xE4\xBA\x9C"
       "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    char* bytes = static_cast<char*>(map);
    for (std::size_t i = 0; i < readable; ++i) bytes[i] = c.unit[i % c.unit.size()];
    // The view takes in the unreadable page as well. Making it touches no bytes, so whether that
    // page is read is up to the decoder.
    std::string_view body(bytes, readable + page);
    std::string repeated;
    while (count_chars(repeated) < 5000) repeated += c.text;
    // Both limits lie below the 5000 characters prepared above, so the expected text can be cut
    // from them. The limit counts characters, not bytes.
    for (std::size_t chars : {std::size_t{160}, std::size_t{4096}}) {
      TextStart start = decode_text_start(body, c.content_type, chars);
      EXPECT_EQ(start.text, truncate_chars(repeated, chars));
      EXPECT_TRUE(start.more);
    }
  }
  ::munmap(map, readable + page);

  // Short bodies: whole, with what their end holds.
  std::string u6161;  // "aa" in UTF-16LE
  // The bytes 61 61 are one UTF-16LE unit, U+6161, which takes the three bytes E6 85 A1 in UTF-8.
  for (int i = 0; i < 160; ++i) u6161 += "\xE6\x85\xA1";
  // The flag says whether text is left beyond 160 characters. 320 bytes of UTF-16LE are exactly
  // 160 characters, so nothing is left; 322 bytes are 161, so something is. A character cut off by
  // the end of the body becomes one replacement character, EF BF BD. Ending in the two-byte mode
  // of ISO-2022-JP without shifting back adds none.
  const std::tuple<const char*, std::string, std::string, bool> short_bodies[] = {
      {"text/plain; charset=UTF-16LE", std::string("c\0a\0f\0\xE9", 7), "caf\xEF\xBF\xBD", false},
      {"text/plain; charset=UTF-16LE", std::string(320, 'a'), u6161, false},
      {"text/plain; charset=UTF-16LE", std::string(322, 'a'), u6161, true},
      {"text/plain; charset=ISO-2022-JP", "\x1B$B\x30\x21", "\xE4\xBA\x9C", false},
      {"text/plain", std::string(160, 'a'), std::string(160, 'a'), false},
      {"text/plain", std::string(161, 'a'), std::string(160, 'a'), true},
      {"text/plain", "caf\xC3", "caf\xEF\xBF\xBD", false},
  };
  for (const auto& [content_type, body, text, more] : short_bodies) {
    SCOPED_TRACE(std::string(content_type) + " " + std::to_string(body.size()));
    TextStart start = decode_text_start(body, content_type, 160);
    EXPECT_EQ(start.text, text);
    EXPECT_EQ(start.more, more);
  }
}

using ServiceFrameTest = CommandTest;

// Sends replies through send_service and reads them in two ways: action_style answers null for any
// success, while read_style_json returns the parsed document.
TEST_F(ServiceFrameTest, ReplyStyles) {
  struct Case {
    int status;
    std::string body;
    std::string action;  // action style answer: "null" or the error
  };
  // A successful body is not looked at, so "not json" still gives null. An "error" that is a
  // string becomes the message, even an empty one; a number, an array, null or HTML falls back to
  // "Failed". Long messages are cut: 5000 characters become 4096 and "...".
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
      {400, R"({"error":")" + std::string(5000, 'e') + R"("})", std::string(4096, 'e') + "..."},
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
  // The status decides first: valid JSON does not turn a 500 into a success.
  service.on("GET", "/r", CannedReply::text(500, R"({"ok":true})"));
  auto failed = send_service("tok", {"GET", "/r", std::nullopt, std::nullopt});
  EXPECT_EQ(read_style_json(*failed).error(), "API error: HTTP 500");
  // Unlike the action style, this one needs a document, so an empty body with status 200 is an
  // error.
  service.on("GET", "/r", CannedReply::text(200, ""));
  auto empty = send_service("tok", {"GET", "/r", std::nullopt, std::nullopt});
  EXPECT_EQ(read_style_json(*empty).error(), "Parse error: error decoding response body");
  service.on("GET", "/r", CannedReply::text(200, R"({"b":1,"a":2})"));
  auto ok = send_service("tok", {"GET", "/r", std::nullopt, std::nullopt});
  // The keys come out in sorted order, not in the order in which they were sent.
  EXPECT_EQ(write_json(*read_style_json(*ok)), R"({"a":2,"b":1})");
}

TEST_F(ServiceFrameTest, CredentialCopyAndPathSegments) {
  EXPECT_EQ(copy_credential(state).error(), "not_authenticated");
  EXPECT_EQ(copy_credential(state, "Not authenticated").error(), "Not authenticated");
  // An empty credential counts as present, in line with the client sending a header for it. The
  // two checks above have to run before this line, while none is set.
  state.auth_token.set(std::string());
  EXPECT_EQ(copy_credential(state).value(), "");
  // The slash is encoded so that it cannot split the id into two segments, and "é" becomes its two
  // UTF-8 bytes. "..." is an ordinary name; only the special names "." and ".." and the empty one
  // are refused.
  EXPECT_EQ(path_segment("a b/é").value(), "a%20b%2F%C3%A9");
  EXPECT_EQ(path_segment("").error(), R"(Invalid id: "" cannot name a path segment)");
  EXPECT_EQ(path_segment(".").error(), R"(Invalid id: "." cannot name a path segment)");
  EXPECT_EQ(path_segment("..").error(), R"(Invalid id: ".." cannot name a path segment)");
  EXPECT_EQ(path_segment("...").value(), "...");
}

// Every command that names something by an id in its request path refuses
// an id that names no segment of its own, before anything goes out: an empty
// one ("DELETE /desktop/stowbay/files/" would name the folder, not a file),
// "." and "..".
TEST_F(ServiceFrameTest, AnIdThatNamesNoSegmentIsRefusedBeforeAnythingIsSent) {
  // Signed in first, so that the refusals below come from the id and not from a missing
  // credential.
  sign_in();
  const std::pair<const char*, Json> calls[] = {
      {"open_stowbay_file", {{"id", "a"}, {"filename", "b.txt"}}},
      {"share_stowbay_file", {{"id", "a"}}},
      {"unshare_stowbay_file", {{"id", "a"}}},
      {"delete_stowbay_file", {{"id", "a"}}},
      {"reset_agent", {{"agentId", "a"}}},
      {"repair_agent", {{"agentId", "a"}}},
      {"reboot_agent_instance", {{"agentId", "a"}}},
      {"destroy_agent", {{"agentId", "a"}}},
      {"repurpose_agent", {{"agentId", "a"}}},
      {"list_agent_notes", {{"agentId", "a"}}},
      {"create_agent_note", {{"agentId", "a"}, {"text", "t"}}},
      {"delete_agent_note", {{"agentId", "a"}, {"noteId", "n"}}},
      {"poll_managed_bot_request", {{"requestId", "a"}}},
  };
  for (const auto& [name, args] : calls) {
    // The arguments are spoiled one at a time. delete_agent_note has two ids, so it is called once
    // with a bad agentId and a good noteId, and once the other way round, for each of the three
    // bad values.
    for (const auto& [key, value] : args.items()) {
      // These two are not part of the request path, so the rule for ids does not apply to them.
      if (key == "filename" || key == "text") continue;
      for (const char* id : {"", ".", ".."}) {
        SCOPED_TRACE(std::string(name) + " " + key + "=\"" + id + "\"");
        Json bad = args;
        bad[key] = id;
        EXPECT_TRUE(fails_with(call(name, bad),
                               fmt::format(R"(Invalid id: "{}" cannot name a path segment)", id)));
      }
    }
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ServiceFrameTest, ServiceUrlUsesTheBaseWithoutTrailingSlash) {
  ScopedEnv base("DESKTOP_QV_BASE_URL", service.base_url() + "///");
  // The three slashes at the end of the base are dropped, and the path brings its own, so exactly
  // one is left between them.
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
  // The double takes new routes on a path of its own, on the same port as the routes it serves. A
  // program that can only speak HTTP can therefore set it up.
  add.url = service.base_url() + "/__double/routes";
  add.body = R"([{"method":"GET","path":"/hello","status":201,"body":{"hi":1}}])";
  auto added = http_send(plain_client(), add);
  ASSERT_TRUE(added.has_value());
  // This 200 is the answer to adding the route; the 201 checked below is the status of the added
  // route itself.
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
  // The three "/q" routes overlap on purpose, and the one with the most matching conditions wins.
  // The late reply on "/t" is due after 600000 ms, ten minutes, so the test sees the early one. An
  // entry without a status answers 200.
  service.add_routes(nlohmann::json::parse(R"([
    {"method":"GET","path":"/seq","sequence":[{"body":"one"},{"status":500,"body":"two"}]},
    {"method":"GET","path":"/q","body":"any"},
    {"method":"GET","path":"/q","query":{"type":"images"},"body":"images"},
    {"method":"GET","path":"/q","query":{"type":"images","offset":"10"},"body":"images 2"},
    {"method":"GET","path":"/t","body":"early"},
    {"method":"GET","path":"/t","after_ms":600000,"body":"late"}
  ])"));
  // Folds a reply into one string, such as "200 one", or gives the failure's text, so one
  // comparison checks status and body together.
  auto get = [&](const std::string& target) {
    HttpRequest request;
    request.url = service.base_url() + target;
    auto reply = http_send(plain_client(), request);
    return reply ? std::to_string(reply->status) + " " + reply->body : reply.error().description();
  };
  EXPECT_EQ(get("/seq"), "200 one");
  EXPECT_EQ(get("/seq"), "500 two");
  // After its last entry a plain sequence keeps repeating that entry.
  EXPECT_EQ(get("/seq"), "500 two");
  // With "cycle" the sequence begins again after its last entry, so the third answer is "a" once
  // more.
  service.add_routes(nlohmann::json::parse(
      R"({"method":"GET","path":"/cycle","cycle":true,"sequence":[{"body":"a"},{"body":"b"}]})"));
  EXPECT_EQ(get("/cycle") + get("/cycle") + get("/cycle"), "200 a200 b200 a");
  // A parameter that no route mentions, here limit, does not prevent a match.
  EXPECT_EQ(get("/q?limit=25"), "200 any");
  EXPECT_EQ(get("/q?type=images&limit=25"), "200 images");
  EXPECT_EQ(get("/q?offset=10&type=images"), "200 images 2");
  // Values are compared after decoding: %73 is "s", so this is the same query as type=images.
  EXPECT_EQ(get("/q?type=image%73"), "200 images");
  EXPECT_EQ(get("/t"), "200 early");
  // A route with the same conditions replaces the earlier one.
  service.add_routes(nlohmann::json::parse(R"({"method":"GET","path":"/q","body":"other"})"));
  EXPECT_EQ(get("/q"), "200 other");
}

}  // namespace
}  // namespace qv::test
