// The frame of every signed-in service command: copy the credential, form the
// URL, send one request with a fresh client, and turn the reply into the
// command's answer in one of the reply styles. Nothing is logged, retried or
// kept between calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "model/json.hpp"
#include "model/record.hpp"
#include "service/command_result.hpp"
#include "service/http_client.hpp"
#include "service/session_state.hpp"

namespace qv {

inline constexpr char kNotAuthenticated[] = "not_authenticated";

// The stored credential, copied under its lock, or the command's
// no-credential text. An empty stored string is a credential.
std::expected<std::string, std::string> copy_credential(
    SessionState& state, std::string_view no_credential_text = kNotAuthenticated);

// An id as one path segment, percent-encoded. The empty id, "." and ".." are
// refused, since they would change the request path (an empty segment, or
// one that a server resolves away); nothing is sent for them.
std::expected<std::string, std::string> path_segment(std::string_view id);

// The base URL, read now, followed directly by path.
std::string service_url(std::string_view path);

// Which client a request goes out with: the signed-in JSON client, the
// sign-in requests' plain client (no default headers), or the upload client
// (no default headers, its own time limit).
enum class ClientKind { kApi, kPlain, kUpload };

// Every request the program sends to the service is one of these, sent by
// send_service: one place for the credential, the URL, the time limits and
// the failure text.
struct ServiceRequest {
  std::string method;
  std::string path;                 // begins with "/"; ids already encoded
  std::optional<std::string> body;  // JSON text
  std::optional<std::chrono::milliseconds> timeout;
  // The caller needs only the reply's head: the body is not read.
  bool discard_body = false;
  ClientKind client = ClientKind::kApi;
  // The base URL when the caller has already read it (and names it in the
  // body); otherwise it is read when the request is sent.
  std::optional<std::string> base;
  HttpHeaders headers;  // added after the client's
  std::optional<MultipartFile> multipart;
  // A 2xx reply's body goes here instead of into the reply (see HttpRequest).
  std::function<bool(std::string_view chunk)> body_sink;
  // HTTP/1.1 alone, whose framing shows where the body ends (see HttpRequest).
  bool http_1_1 = false;
};

// Sends with the request's client, carrying the credential as its bearer
// authorization when one is given. Fails with "Network error: {}", or with
// "Cannot read file: {}" when the multipart file could not be read to its
// announced length while it was sent.
std::expected<HttpReply, std::string> send_service(const std::optional<std::string>& credential,
                                                   const ServiceRequest& request);

// Copies the credential (none: the no-credential text, nothing sent), then
// sends as send_service.
std::expected<HttpReply, std::string> call_service(SessionState& state,
                                                   std::string_view no_credential_text,
                                                   const ServiceRequest& request);

// The reply body as one JSON value; null when it did not arrive whole, is
// empty or is not JSON.
Json body_value(const HttpReply& reply);

// The member "error" of a value when it is a JSON string.
std::optional<std::string> error_member(const Json& value);

// Action style: null on 2xx (body unread), else the body's "error" string or
// the fixed text.
CommandResult action_style(const HttpReply& reply, std::string_view fixed_text);

// JSON-first style, whole: the body read as one JSON value whatever the
// status; on 2xx that value, else its "error" string or the fixed text.
CommandResult json_first_style(const HttpReply& reply, std::string_view fixed_text);

// JSON-first style, failure half: the value's "error" string (cut after
// kReplyTextBytes bytes with "..." appended) or the fixed text.
std::string json_first_error(const Json& value, std::string_view fixed_text);

// Read style: "API error: HTTP {}" outside 2xx; the body not arriving whole
// gives "Parse error: {}" with the client's description; a body that is not
// the expected JSON gives "Parse error: error decoding response body".
std::expected<std::monostate, std::string> read_style_status(const HttpReply& reply);
std::expected<Json, std::string> read_style_json(const HttpReply& reply);
std::string parse_error_decoding(const HttpReply& reply);

// A path from a template whose "{}" placeholders take the ids in order, each
// encoded as one path segment (the empty id, "." and ".." refused).
std::expected<std::string, std::string> service_path(std::string_view path_template,
                                                     std::initializer_list<std::string_view> ids);

// The frame up to the reply, in its order: copy the credential, form the path
// from the template and the ids, send once with api_client.
std::expected<HttpReply, std::string> send_signed_in(
    SessionState& state, std::string_view method, std::string_view path_template,
    std::initializer_list<std::string_view> ids, std::optional<std::string> body = std::nullopt);

template <class T>
std::expected<T, std::string> read_style(const HttpReply& reply) {
  if (auto status = read_style_status(reply); !status) return std::unexpected(status.error());
  auto value = read_text<T>(reply.body);
  if (!value) return std::unexpected(parse_error_decoding(reply));
  return value;
}

// Error bodies: how many characters of a failed reply reach an error text.
inline constexpr std::size_t kErrorSnippetChars = 160;

// The start of a reply body's text: its first characters, and whether the
// text goes on.
struct TextStart {
  std::string text;
  bool more = false;
};

// The first max_chars characters of a body decoded with the charset that the
// Content-Type value names (UTF-8 when it names none or one this system does
// not know), bytes that do not decode replaced by U+FFFD. Only as much of the
// body is read and decoded as those characters need, so a huge body costs no
// more than a short one.
TextStart decode_text_start(std::string_view bytes, std::string_view content_type,
                            std::size_t max_chars);

// The same for a reply; a body that did not arrive whole counts as empty.
TextStart reply_text_start(const HttpReply& reply, std::size_t max_chars);

// The first kErrorSnippetChars characters of the reply text, "..." appended
// when there were more; "empty response body" for an empty text.
std::string error_snippet(const HttpReply& reply);

// How much of a reply's text a failure text or a log line may carry when it
// shows the text itself rather than a snippet.
inline constexpr std::size_t kReplyTextBytes = 4096;

// The reply text, cut after at most kReplyTextBytes bytes at a character
// boundary with "..." appended when it was longer.
std::string bounded_reply_text(const HttpReply& reply);

// Read style with the error snippet: outside 2xx the failure is logged at
// error level as "{failure_label} ({status}): {snippet}", the snippet quoted
// with its control characters escaped, and answered as
// "API error: HTTP {} ({})"; otherwise as read_style_status.
std::expected<std::monostate, std::string> read_style_status_logged(const HttpReply& reply,
                                                                    std::string_view failure_label);

template <class T>
std::expected<T, std::string> read_style_logged(const HttpReply& reply,
                                                std::string_view failure_label) {
  if (auto status = read_style_status_logged(reply, failure_label); !status) {
    return std::unexpected(status.error());
  }
  return read_style<T>(reply);
}

}  // namespace qv
