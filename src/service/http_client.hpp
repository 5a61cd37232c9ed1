// The HTTP clients of the program, on libcurl, and how their failures are
// described. One client per request; nothing is kept between calls. Every
// request has a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

using namespace std::chrono_literals;

// Total time of one request, from connecting until the body has been read.
inline constexpr std::chrono::milliseconds kApiRequestTimeout = 15s;
inline constexpr std::chrono::milliseconds kUploadRequestTimeout = 120s;
inline constexpr std::chrono::milliseconds kDownloadRequestTimeout = 120s;

// Where the service is: DESKTOP_QV_BASE_URL, else QV_BASE_URL, else the
// built-in address; trailing "/" characters removed. Read on every call.
std::string api_base_url();

// The built-in service address.
inline constexpr char kDefaultBaseUrl[] = "https://api.quorvane.com";

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A client configuration: headers sent with every request and a time limit.
struct HttpClient {
  HttpHeaders default_headers;
  std::chrono::milliseconds timeout = kApiRequestTimeout;
  // Set when the client cannot be used (a credential a header cannot carry):
  // every request fails with a builder error and nothing is sent.
  bool refused = false;
};

// JSON content headers, "Authorization: Bearer {credential}" when one is
// given, 15 s.
HttpClient api_client(const std::optional<std::string>& credential);
// `client` with "Authorization: Bearer {credential}" added when one is given.
// A credential a header cannot carry refuses the client instead: its requests
// fail as builder errors and the credential is never sent or echoed.
HttpClient with_bearer(HttpClient client, const std::optional<std::string>& credential);
// No default headers, 15 s: the sign-in requests and the older login.
HttpClient plain_client();
// No default headers, 120 s: one file upload.
HttpClient upload_client();

// One file sent as a multipart form part, streamed from an open descriptor
// that the caller owns, positioned at the file's start; its length is
// announced in advance. Exactly `size` bytes are sent: a file that has grown
// since is cut there, one that has shrunk fails the request.
struct MultipartFile {
  std::string field_name;
  std::string filename;
  std::string content_type;
  int fd = -1;
  std::int64_t size = 0;
  // Reads of the file take at most this many bytes (0: as many as the client
  // asks for).
  std::size_t max_read = 0;
  // When set, called once the last byte was read and before it is handed
  // on: false aborts the request there, so the server never receives a whole
  // one (the failure is kSourceFile, its error number 0).
  std::function<bool()> unchanged_at_end;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;              // added after the client's
  std::optional<std::string> body;  // sent as is
  std::optional<MultipartFile> multipart;
  // Replaces the client's time limit for this one request.
  std::optional<std::chrono::milliseconds> timeout;
  // When set, the body of a 2xx reply goes here instead of into the reply;
  // returning false aborts the transfer as a body failure. Other replies'
  // bodies stay in the reply.
  std::function<bool(std::string_view chunk)> body_sink;
  // In-memory bodies larger than this fail as a body failure.
  std::size_t max_body_bytes = 64u << 20;
  // Asks for HTTP/1.1 alone, even where HTTP/2 would be negotiated: its
  // framing (a length or chunks) shows where the body ends, and libcurl fails
  // a body cut short of it. Over HTTP/2 a stream that a reset with NO_ERROR
  // or a frame the connection cannot take ends before its END_STREAM reads as
  // a body that arrived whole.
  bool http_1_1 = false;
};

struct HttpFailure {
  // kSourceFile: the multipart file could not be read to its announced
  // length while it was sent; the cause is local, not the network.
  // kProxyRefused: the proxy answered the tunnel's CONNECT with a status
  // other than 2xx, so the service was never reached.
  enum class Kind { kBuilder, kSend, kRedirect, kBody, kDecode, kSourceFile, kProxyRefused };
  Kind kind = Kind::kSend;
  std::string url;  // empty when the URL is not known
  // kSourceFile: the read's error number, 0 when the file ended early.
  int file_error = 0;
  // kProxyRefused: the proxy's status.
  int proxy_status = 0;

  // "error sending request for url (http://...)", "builder error",
  // "the proxy refused the connection (HTTP 403)", ...
  std::string description() const;
};

struct HttpReply {
  int status = 0;
  HttpHeaders headers;  // names in lower case, in arrival order
  std::string body;
  // Set when the head arrived but the body could not be read to its end
  // (time limit, dropped connection, too large, sink refused).
  std::optional<HttpFailure> body_failure;
  std::string url;  // the request URL
  // Whether the reply marked where its body ends, so that a body without
  // body_failure is known to be whole: over HTTP/1.x a Content-Length or
  // chunked framing; over HTTP/2 and later only a Content-Length that the
  // bytes received match (see HttpRequest::http_1_1). One delimited by the
  // connection's close is not.
  bool end_marked = false;

  bool success() const { return status >= 200 && status <= 299; }
  std::optional<std::string> header(std::string_view lower_name) const;
};

// Sends one request. Fails (before any reply head) with a builder, send,
// redirect or proxy failure; a head whose status reads 0 is no reply, and a
// proxy's answer to CONNECT is never taken for the service's: a refusal
// fails as kProxyRefused with the proxy's status. Once the reply's head
// has arrived it answers the reply, with
// body_failure set when the body did not arrive whole. Redirects are followed
// (at most 10) only to the request's own origin, so that the credential and
// the body never go elsewhere; a redirect to another origin, or one that
// would drop the body or change the method, is a redirect failure.
std::expected<HttpReply, HttpFailure> http_send(const HttpClient& client,
                                                const HttpRequest& request);

// Whether two absolute URLs have the same scheme, host (letter case aside)
// and port, a missing port being the scheme's default. A text that is no
// absolute URL shares no origin.
bool same_origin(const std::string& a, const std::string& b);

}  // namespace qv
