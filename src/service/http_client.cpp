#include "service/http_client.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>
#include <glib.h>

#include "service/runtime.hpp"
#include "service/text_rules.hpp"

namespace qv {

namespace {

// The value of an environment variable that is set and valid UTF-8.
std::optional<std::string> env_text(const char* name) {
  const char* raw = std::getenv(name);
  if (!raw) return std::nullopt;
  std::string_view value(raw);
  // Valid UTF-8 is the only text the program takes from here.
  if (!is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// libcurl is set up once for the process, before its first request.
void curl_init_once() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

struct CurlEasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlMimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFreeDeleter {
  void operator()(char* p) const { curl_free(p); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// `url` parsed with libcurl's flags `flags`; none when it is no absolute URL.
CurlUrl parse_url(const std::string& url, unsigned int flags = 0) {
  CurlUrl u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), flags) != CURLUE_OK) return nullptr;
  return u;
}

// One part of a parsed URL; none when the URL has no such part.
std::optional<std::string> url_part(CURLU* u, CURLUPart part, unsigned int flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(u, part, &raw, flags) != CURLUE_OK) return std::nullopt;
  std::unique_ptr<char, CurlFreeDeleter> owned(raw);
  if (!raw) return std::nullopt;
  return std::string(raw);
}

struct Origin {
  std::string scheme, host, port;
};

// The scheme, host and port of a parsed URL, the port being the scheme's
// default when none is written; none without a host or a known port.
std::optional<Origin> origin_of(CURLU* u) {
  auto scheme = url_part(u, CURLUPART_SCHEME);
  auto host = url_part(u, CURLUPART_HOST);
  auto port = url_part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || host->empty() || !port) return std::nullopt;
  return Origin{std::move(*scheme), std::move(*host), std::move(*port)};
}

bool same(const std::optional<Origin>& a, const std::optional<Origin>& b) {
  return a && b && g_ascii_strcasecmp(a->scheme.c_str(), b->scheme.c_str()) == 0 &&
         g_ascii_strcasecmp(a->host.c_str(), b->host.c_str()) == 0 && a->port == b->port;
}

// An absolute http or https URL with a host, as the request builder demands.
bool is_usable_url(const std::string& url) {
  CurlUrl u = parse_url(url);
  if (!u) return false;
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  auto host = url_part(u.get(), CURLUPART_HOST);
  // Control characters and spaces never reach a request line.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return host && !host->empty() && (scheme == "http" || scheme == "https");
}

// A header value as libcurl reads a Location: up to the end of its line,
// without the blanks around it. The header interface may keep a line's
// carriage return in an otherwise empty value.
std::string_view location_value(const char* raw) {
  std::string_view value(raw);
  value = value.substr(0, value.find_first_of("\r\n"));
  auto blank = [](char c) { return g_ascii_isspace(c); };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  return value;
}

// Where the head that has just ended sends the request: none unless libcurl
// follows it (a 3xx status with a Location that is not empty). libcurl takes
// the first Location whose value is not empty, passing over empty ones, so
// that is the one read here. A Location that cannot be looked up gives an
// empty text, which no origin check passes.
std::optional<std::string> redirect_location(CURL* h, long status) {
  if (status < 300 || status > 399) return std::nullopt;
  curl_header* location = nullptr;
  for (std::size_t index = 0;; ++index) {
    switch (curl_easy_header(h, "Location", index, CURLH_HEADER, -1, &location)) {
      case CURLHE_OK:
        if (auto value = location_value(location->value); !value.empty()) return std::string(value);
        if (index + 1 >= location->amount) return std::nullopt;
        break;
      case CURLHE_MISSING:
      case CURLHE_NOHEADERS:
        return std::nullopt;
      default:
        return std::string();
    }
  }
}

// Whether a redirect to `location` stays within `origin`: the location is
// read as libcurl reads it when it follows. It is resolved against the
// request URL, since every redirect followed so far kept its origin.
bool stays_within(const std::string& request_url, const std::string& location,
                  const std::optional<Origin>& origin) {
  CurlUrl target = parse_url(request_url);
  if (!target || location.empty() ||
      curl_url_set(target.get(), CURLUPART_URL, location.c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return false;
  }
  return same(origin_of(target.get()), origin);
}

// The headers of the final reply head, names in lower case, in arrival order.
HttpHeaders final_headers(CURL* h) {
  HttpHeaders headers;
  for (curl_header* header = curl_easy_nextheader(h, CURLH_HEADER, -1, nullptr); header;
       header = curl_easy_nextheader(h, CURLH_HEADER, -1, header)) {
    std::string name = header->name;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return g_ascii_tolower(c); });
    headers.emplace_back(std::move(name), header->value);
  }
  return headers;
}

// Whether the reply marks where its body ends, so that a transfer that
// ended without a failure has the whole body. Over HTTP/1.x a Content-Length
// or chunked framing does (libcurl fails a body cut short of either). Over
// HTTP/2 libcurl reports no failure for a stream reset with NO_ERROR or cut
// by a frame the connection cannot take before its END_STREAM, so only a
// Content-Length that the bytes received match shows the end. A body that
// ends with the connection cannot tell a cut from its end.
bool body_end_marked(CURL* h, const HttpReply& reply) {
  curl_off_t length = -1;
  const bool has_length =
      curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0;
  long version = 0;
  curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version);
  if (version >= CURL_HTTP_VERSION_2_0) {
    curl_off_t received = -1;
    curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &received);
    return has_length && received == length;
  }
  if (has_length) return true;
  constexpr std::string_view chunked = "chunked";
  auto same_letter = [](char a, char b) { return g_ascii_tolower(a) == g_ascii_tolower(b); };
  for (const auto& [name, value] : reply.headers) {
    if (name == "transfer-encoding" && std::search(value.begin(), value.end(), chunked.begin(),
                                                   chunked.end(), same_letter) != value.end()) {
      return true;
    }
  }
  return false;
}

// Whether following a redirect with this status sends the same request
// again: 301, 302 and 303 turn a request that carries a body into one
// without it (curl sends a GET), and 303 turns any method but GET and HEAD
// into GET. 307 and 308 keep the method and the body.
bool redirect_keeps_request(const HttpRequest& request, long status) {
  const bool carries_body = request.body || request.multipart || request.method == "POST" ||
                            request.method == "PUT" || request.method == "PATCH";
  if (status == 303) return !carries_body && (request.method == "GET" || request.method == "HEAD");
  if (status == 301 || status == 302) return !carries_body;
  return true;
}

// What one transfer has seen so far.
struct Transfer {
  CURL* easy = nullptr;
  const HttpRequest* request = nullptr;
  std::optional<Origin> origin;  // the request's
  HttpReply reply;
  bool head_open = false;      // a status line has come, its head has not ended
  bool head_complete = false;  // the reply's own head (not 1xx, not followed) has ended
  bool redirect_refused = false;
  bool sink_refused = false;
  bool too_large = false;
};

// Judges each head as it ends, before libcurl acts on it: a redirect libcurl
// would follow is refused here when it leaves the origin or would not send
// the same request again. Every head is judged on its own, whatever came
// before it: a head whose status reads 0 is no reply of the service (a
// proxy's answer to CONNECT, should one get here), and only the head libcurl
// neither follows nor passes over is the reply.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.size() >= 5 && g_ascii_strncasecmp(line.data(), "HTTP/", 5) == 0) {
    t->head_open = true;
    return line.size();
  }
  // Lines outside a head are trailers of the body: not part of it.
  if (!t->head_open || (line != "\r\n" && line != "\n")) return line.size();
  t->head_open = false;
  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return line.size();  // 0: not the service's; 1xx: another head follows
  if (auto location = redirect_location(t->easy, status)) {
    if (!redirect_keeps_request(*t->request, status) ||
        !stays_within(t->request->url, *location, t->origin)) {
      t->redirect_refused = true;
      return 0;  // aborts the transfer before curl follows
    }
    return line.size();
  }
  t->head_complete = true;
  t->reply.status = static_cast<int>(status);
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  // Only a successful reply's body is streamed: an error reply stays in the
  // reply, so that nothing is written for it where the body would go.
  if (t->request->body_sink && t->reply.status >= 200 && t->reply.status <= 299) {
    if (!t->request->body_sink(std::string_view(data, n))) {
      t->sink_refused = true;
      return 0;  // aborts the transfer
    }
    return n;
  }
  if (t->reply.body.size() + n > t->request->max_body_bytes) {
    t->too_large = true;
    return 0;
  }
  t->reply.body.append(data, n);
  return n;
}

// A multipart file being read, and how far.
struct MultipartSource {
  const MultipartFile* file;
  std::int64_t offset = 0;
  bool failed = false;  // the file ended early or could not be read
  int error = 0;        // the read's error number; 0 when it ended early
};

// Reads no further than the announced length: bytes that a file gained after
// its size was taken would run past the part and leave the request
// malformed. A file that ends short of that length aborts the request at
// once, where the server would otherwise wait for the missing bytes.
std::size_t on_multipart_read(char* buffer, std::size_t size, std::size_t count, void* arg) {
  auto* source = static_cast<MultipartSource*>(arg);
  const MultipartFile& file = *source->file;
  std::size_t want = size * count;
  if (file.max_read > 0 && file.max_read < want) want = file.max_read;
  auto left = static_cast<std::uint64_t>(std::max<std::int64_t>(file.size - source->offset, 0));
  if (left < want) want = static_cast<std::size_t>(left);
  if (want == 0) return 0;
  ssize_t got;
  do {
    got = ::read(file.fd, buffer, want);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    source->failed = true;
    source->error = got < 0 ? errno : 0;
    return CURL_READFUNC_ABORT;
  }
  source->offset += got;
  if (source->offset == file.size && file.unchanged_at_end && !file.unchanged_at_end()) {
    source->failed = true;
    source->error = 0;
    return CURL_READFUNC_ABORT;
  }
  return static_cast<std::size_t>(got);
}

int on_multipart_seek(void* arg, curl_off_t offset, int origin) {
  auto* source = static_cast<MultipartSource*>(arg);
  off_t at = ::lseek(source->file->fd, offset, origin);
  if (at < 0) return CURL_SEEKFUNC_FAIL;
  source->offset = at;
  return CURL_SEEKFUNC_OK;
}

// A transfer run by a stopping runtime is abandoned: libcurl calls this at
// least once a second, even while no byte moves.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return runtime_stopping() ? 1 : 0;
}

HttpFailure failure(HttpFailure::Kind kind, const std::string& url) {
  return {kind, url, 0, 0};
}

// The proxy's answer to the tunnel's CONNECT when it refused the tunnel; none
// when no proxy was asked or it opened the tunnel.
std::optional<int> proxy_refusal(CURL* h) {
  long code = 0;
  if (curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &code) != CURLE_OK || code == 0)
    return std::nullopt;
  if (code >= 200 && code <= 299) return std::nullopt;
  return static_cast<int>(code);
}

}  // namespace

std::string api_base_url() {
  std::string url;
  if (auto v = env_text("DESKTOP_QV_BASE_URL")) {
    url = *v;
  } else if (auto w = env_text("QV_BASE_URL")) {
    url = *w;
  } else {
    url = kDefaultBaseUrl;
  }
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

HttpClient with_bearer(HttpClient client, const std::optional<std::string>& credential) {
  if (!credential) return client;
  // A credential a header cannot carry is refused before any header is
  // built; the request then fails as a builder error, and the credential is
  // never echoed anywhere.
  if (has_header_unsafe_char(*credential)) {
    client.refused = true;
    client.default_headers.clear();
  } else {
    client.default_headers.emplace_back("Authorization", "Bearer " + *credential);
  }
  return client;
}

HttpClient api_client(const std::optional<std::string>& credential) {
  HttpClient client;
  client.default_headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  client.timeout = kApiRequestTimeout;
  return with_bearer(std::move(client), credential);
}

HttpClient plain_client() {
  return HttpClient{{}, kApiRequestTimeout, false};
}

HttpClient upload_client() {
  return HttpClient{{}, kUploadRequestTimeout, false};
}

std::string HttpFailure::description() const {
  const char* text = "error sending request";
  switch (kind) {
    case Kind::kBuilder:
      text = "builder error";
      break;
    case Kind::kSend:
      text = "error sending request";
      break;
    case Kind::kRedirect:
      text = "error following redirect";
      break;
    case Kind::kBody:
      text = "request or response body error";
      break;
    case Kind::kDecode:
      text = "error decoding response body";
      break;
    case Kind::kSourceFile:
      text = "error reading the file being sent";
      break;
    case Kind::kProxyRefused:
      // The proxy's status is its own word on why; the service's URL adds
      // nothing, since the service was never reached.
      if (proxy_status == 407)
        return "the proxy asks for credentials (HTTP 407 Proxy Authentication Required)";
      return fmt::format("the proxy refused the connection (HTTP {})", proxy_status);
  }
  if (url.empty()) return text;
  return std::string(text) + " for url (" + url + ")";
}

bool same_origin(const std::string& a, const std::string& b) {
  CurlUrl ua = parse_url(a), ub = parse_url(b);
  return ua && ub && same(origin_of(ua.get()), origin_of(ub.get()));
}

std::optional<std::string> HttpReply::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) return value;
  }
  return std::nullopt;
}

std::expected<HttpReply, HttpFailure> http_send(const HttpClient& client,
                                                const HttpRequest& request) {
  // The time limit runs from the moment the command was posted when this is
  // its first request: waiting for a thread counts.
  const auto clock_start = request_clock_start();
  if (client.refused) return std::unexpected(failure(HttpFailure::Kind::kBuilder, ""));
  curl_init_once();
  if (!is_usable_url(request.url)) return std::unexpected(failure(HttpFailure::Kind::kBuilder, ""));
  for (const auto& [name, value] : request.headers) {
    if (has_header_unsafe_char(name) || has_header_unsafe_char(value)) {
      return std::unexpected(failure(HttpFailure::Kind::kBuilder, ""));
    }
  }
  std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(failure(HttpFailure::Kind::kBuilder, request.url));
  CURL* h = easy.get();

  Transfer transfer;
  transfer.easy = h;
  transfer.request = &request;
  transfer.origin = origin_of(parse_url(request.url).get());
  transfer.reply.url = request.url;

  curl_slist* raw_headers = nullptr;
  auto add_header = [&](const std::string& name, const std::string& value) {
    raw_headers = curl_slist_append(raw_headers, (name + ": " + value).c_str());
  };
  for (const auto& [name, value] : client.default_headers) add_header(name, value);
  for (const auto& [name, value] : request.headers) add_header(name, value);
  raw_headers = curl_slist_append(raw_headers, "Expect:");  // no 100-continue round trip
  std::unique_ptr<curl_slist, CurlSlistDeleter> headers(raw_headers);

  const auto timeout = request.timeout.value_or(client.timeout);
  const auto left = timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - clock_start);
  if (left <= std::chrono::milliseconds(0) || runtime_stopping()) {
    return std::unexpected(failure(HttpFailure::Kind::kSend, request.url));
  }
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  // Behind a proxy, its answer to CONNECT is the proxy's business: it never
  // reaches the callbacks, where it could pass for the service's reply.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  // A streamed body may be large: bigger reads mean fewer round trips through
  // the sink (as the curl tool itself does).
  if (request.body_sink) curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024);
  if (request.http_1_1) curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);

  MultipartSource source{request.multipart ? &*request.multipart : nullptr};
  std::unique_ptr<curl_mime, CurlMimeDeleter> mime;
  bool sends_body = true;
  if (request.multipart) {
    const MultipartFile& file = *request.multipart;
    mime.reset(curl_mime_init(h));
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, file.field_name.c_str());
    curl_mime_filename(part, file.filename.c_str());
    curl_mime_type(part, file.content_type.c_str());
    curl_mime_data_cb(part, file.size, &on_multipart_read, &on_multipart_seek, nullptr, &source);
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
  } else if (request.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    // No body: say so with "Content-Length: 0", or a server may wait for one.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  } else {
    sends_body = false;
    if (request.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  }
  // curl sends POST with a body, HEAD when told there is none to read, GET
  // otherwise; any other method is named.
  const std::string_view implied = sends_body ? "POST" : request.method == "HEAD" ? "HEAD" : "GET";
  if (request.method != implied) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());

  CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK && transfer.head_complete) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    transfer.reply.status = static_cast<int>(status);
    transfer.reply.headers = final_headers(h);
    // A status of 0 is no reply: the service never answered.
    if (status == 0) return std::unexpected(failure(HttpFailure::Kind::kSend, request.url));
    transfer.reply.end_marked = body_end_marked(h, transfer.reply);
    return std::move(transfer.reply);
  }
  if (source.failed) {
    HttpFailure local = failure(HttpFailure::Kind::kSourceFile, request.url);
    local.file_error = source.error;
    return std::unexpected(local);
  }
  if (transfer.head_complete) {
    // The head arrived; the body did not arrive whole.
    transfer.reply.headers = final_headers(h);
    transfer.reply.body_failure = failure(HttpFailure::Kind::kBody, request.url);
    return std::move(transfer.reply);
  }
  if (transfer.redirect_refused) {
    return std::unexpected(failure(HttpFailure::Kind::kRedirect, request.url));
  }
  if (auto status = proxy_refusal(h)) {
    HttpFailure refused = failure(HttpFailure::Kind::kProxyRefused, request.url);
    refused.proxy_status = *status;
    return std::unexpected(refused);
  }
  switch (rc) {
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_URL_MALFORMAT:
      // A malformed URL is only reachable through a redirect: the request URL
      // itself was checked.
      return std::unexpected(failure(HttpFailure::Kind::kRedirect, request.url));
    default:
      // Among them a reply that is no HTTP at all (HTTP/0.9, a malformed
      // status line).
      return std::unexpected(failure(HttpFailure::Kind::kSend, request.url));
  }
}

}  // namespace qv
