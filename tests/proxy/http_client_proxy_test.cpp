// The HTTP client's rules behind a CONNECT proxy, over TLS: the proxy's own
// answer is never the service's reply, redirects keep to the origin, and a
// tunnel the proxy closes fails as a connection that could not be made, and
// one it refuses says so.
#include "behind_proxy.hpp"
#include "service/http_client.hpp"
#include "service/service_frame.hpp"

namespace qv::test {
namespace {

// Two doubles on the same host differ only in port, which is enough to make them separate origins.
// Both are reached through the one proxy.
class HttpClientBehindProxyTest : public ::testing::Test {
 protected:
  // Only POST carries a body, so a redirect that keeps the method can be checked for bringing the
  // body along.
  HttpRequest request(const std::string& method, const std::string& path) {
    HttpRequest r;
    r.method = method;
    r.url = service.base_url() + path;
    if (method == "POST") r.body = R"({"note":"private"})";
    return r;
  }
  // Gives the target in the form the proxy records it, so that it compares directly with
  // tunnels().
  std::string tunnel_to(const ServiceDouble& double_) const {
    return "127.0.0.1:" + std::to_string(double_.port());
  }

  ServiceDouble service{0, 0, test_tls_identity()};
  ServiceDouble elsewhere{0, 0, test_tls_identity()};  // another port: another origin
  BehindProxy behind;
};

TEST_F(HttpClientBehindProxyTest, TheReplyIsTheServicesAndItsBodyReachesTheSink) {
  const std::string body(18000, 'b');
  service.on("GET", "/file", CannedReply::text(200, body));
  service.on("GET", "/missing", CannedReply::text(404, "no such file"));

  std::string streamed;
  HttpRequest r = request("GET", "/file");
  r.body_sink = [&](std::string_view chunk) {
    streamed.append(chunk);
    return true;
  };
  auto reply = http_send(api_client(std::string("secret")), r);
  ASSERT_TRUE(reply.has_value()) << reply.error().description();
  EXPECT_EQ(reply->status, 200);
  EXPECT_TRUE(streamed == body) << streamed.size() << " bytes streamed";
  // With a sink set, the bytes go there and the reply's own body stays empty.
  EXPECT_EQ(reply->body, "");
  EXPECT_TRUE(reply->end_marked);
  EXPECT_EQ(reply->header("content-type"), "text/plain");

  auto missing = http_send(api_client(std::nullopt), request("GET", "/missing"));
  // An error status from the service is still a reply, with its body, and not a failure of the
  // request.
  ASSERT_TRUE(missing.has_value()) << missing.error().description();
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "no such file");

  // Both went through the proxy, and the credential reached the service.
  EXPECT_EQ(behind.proxy.tunnels(),
            (std::vector<std::string>{tunnel_to(service), tunnel_to(service)}));
  EXPECT_EQ(service.requests_to("GET", "/file").at(0).header("authorization"), "Bearer secret");
}

TEST_F(HttpClientBehindProxyTest, RedirectsAreFollowedOnlyWithinTheOrigin) {
  struct Case {
    const char* method;
    int status;
    bool same_origin;
  };
  // POST appears only with 307 and 308, which keep the method and body. A client may turn a POST
  // into a GET on 301 or 302, so those two are tried with GET.
  const Case cases[] = {
      {"POST", 307, false}, {"GET", 302, false}, {"GET", 301, false},
      {"POST", 308, false}, {"POST", 307, true}, {"GET", 302, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status) +
                 (c.same_origin ? " same origin" : " other origin"));
    // The doubles live through all the cases, so requests from an earlier one would spoil the
    // counts below.
    service.clear_requests();
    elsewhere.clear_requests();
    const ServiceDouble& target = c.same_origin ? service : elsewhere;
    CannedReply moved = CannedReply::text(c.status, "");
    moved.headers.emplace_back("Location", target.base_url() + "/here");
    service.on(c.method, "/from", moved);
    service.on(c.method, "/here", CannedReply::json(200, {{"at", "here"}}));
    // The other origin has an answer ready too, so a redirect wrongly followed would show up as a
    // success holding "elsewhere".
    elsewhere.on(c.method, "/here", CannedReply::json(200, {{"at", "elsewhere"}}));

    auto reply = http_send(api_client(std::string("secret")), request(c.method, "/from"));

    if (!c.same_origin) {
      ASSERT_FALSE(reply.has_value()) << reply->status << " " << reply->body;
      // The error names the URL first asked for, not the one in Location.
      EXPECT_EQ(reply.error().description(),
                "error following redirect for url (" + service.base_url() + "/from)");
      EXPECT_TRUE(elsewhere.requests().empty());
      continue;
    }
    ASSERT_TRUE(reply.has_value()) << reply.error().description();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, R"({"at":"here"})");
    auto arrived = service.requests_to(c.method, "/here");
    ASSERT_EQ(arrived.size(), 1u);
    // The redirected POST must arrive with its original body.
    if (std::string_view(c.method) == "POST") EXPECT_EQ(arrived[0].body, R"({"note":"private"})");
  }
}

TEST_F(HttpClientBehindProxyTest, ATunnelTheProxyClosesFailsAsTheConnectionDoes) {
  // The service could answer this path, so the failure can come only from the closed tunnel.
  service.on("GET", "/x", CannedReply::json(200, {}));
  behind.proxy.close_tunnels();

  auto reply = http_send(api_client(std::nullopt), request("GET", "/x"));

  ASSERT_FALSE(reply.has_value()) << "answered HTTP " << reply->status;
  EXPECT_EQ(reply.error().description(),
            "error sending request for url (" + service.base_url() + "/x)");
  // A single entry means that the client did not try a second tunnel after the first was closed.
  EXPECT_EQ(behind.proxy.tunnels(), std::vector<std::string>{tunnel_to(service)});
}

// A proxy that answers CONNECT with a refusal never reached the service: the
// failure says that the proxy refused, and for 407 that it wants
// credentials, in place of a connection that merely failed.
TEST_F(HttpClientBehindProxyTest, AProxysRefusalIsSaidAsOne) {
  service.on("GET", "/x", CannedReply::json(200, {}));
  // 407 has a wording of its own, while 403 and 502 share one and differ only in the number.
  const std::pair<int, std::string> cases[] = {
      {407,
       "Network error: the proxy asks for credentials (HTTP 407 Proxy Authentication Required)"},
      {403, "Network error: the proxy refused the connection (HTTP 403)"},
      {502, "Network error: the proxy refused the connection (HTTP 502)"},
  };
  for (const auto& [status, error] : cases) {
    SCOPED_TRACE(status);
    // Each call replaces the status before it, so one proxy serves all the cases.
    behind.proxy.refuse_tunnels(status);
    ServiceRequest request{"GET", "/x"};
    request.base = service.base_url();

    // This goes through send_service, whose error is compared as finished text, where http_send
    // gives an error with a description().
    auto reply = send_service(std::string("secret"), request);

    ASSERT_FALSE(reply.has_value()) << "answered HTTP " << reply->status;
    EXPECT_EQ(reply.error(), error);
  }
  // Checked after the loop, so it covers all three refusals: none of them let a request through.
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace qv::test
