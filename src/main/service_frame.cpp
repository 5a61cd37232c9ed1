/*
 * Carries one request to the service and turns the reply into a value or an error text.
 * call_service copies the credential out of the shared state, and send_service builds the HTTP
 * request and sends it; a failed send is an error there, while the status is left for the reply
 * helpers to judge. Those come in two manners: action_style answers null or the service's own
 * error text, and the read_style functions report the status and then the body. reply_text and
 * error_snippet turn a body into readable text for messages.
 */
#include "main/service_frame.hpp"

#include <cerrno>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include <fmt/format.h>
#include <glib.h>
#include <spdlog/spdlog.h>

#include "main/text_rules.hpp"

namespace qv {

namespace {

constexpr char kReplacementChar[] = "\xEF\xBF\xBD";  // U+FFFD

// The charset parameter of a Content-Type value, unquoted; empty when none.
std::string charset_of(std::string_view content_type) {
  std::size_t at = 0;
  while ((at = content_type.find(';', at)) != std::string_view::npos) {
    // Stepping past the semicolon here lets each continue below search on from the next parameter.
    // For `text/html; Charset="ISO-8859-1"` the parameter is trimmed, its name matches in any
    // case, and ISO-8859-1 is returned without the quotes.
    std::string_view param = content_type.substr(++at);
    param = param.substr(0, param.find(';'));
    while (!param.empty() && (param.front() == ' ' || param.front() == '\t'))
      param.remove_prefix(1);
    auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name(param.substr(0, eq));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (g_ascii_strcasecmp(name.c_str(), "charset") != 0) continue;
    std::string_view value = param.substr(eq + 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return {};
}

// UTF-8 with every byte that does not belong to a well-formed character
// replaced. NUL characters are kept: they are valid UTF-8.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const gchar* end = nullptr;
    // Leaves end at the first byte that does not validate. Given a length, GLib also stops at a
    // NUL, which is why that byte is told apart below.
    g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), &end);
    std::size_t valid = static_cast<std::size_t>(end - bytes.data());
    out.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) break;
    if (bytes.front() == '\0') {
      out += '\0';
    } else {
      out += kReplacementChar;
    }
    // Moves on by a single byte, so a broken sequence gets one replacement per byte: E2 82 alone
    // becomes two.
    bytes.remove_prefix(1);
  }
  return out;
}

struct IconvCloser {
  void operator()(GIConv cd) const { g_iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<GIConv>, IconvCloser>;

// Converts bytes of the named charset to UTF-8; none when the charset is not
// known here.
std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset) {
  GIConv raw = g_iconv_open("UTF-8", charset.c_str());
  // Failure is -1, not null, so it must be caught before the handle takes ownership; the handle
  // would otherwise try to close it.
  if (raw == reinterpret_cast<GIConv>(-1)) return std::nullopt;
  IconvHandle cd(raw);
  std::string out;
  gchar* in = const_cast<gchar*>(bytes.data());
  gsize in_left = bytes.size();
  char buffer[4096];
  while (true) {
    gchar* o = buffer;
    gsize o_left = sizeof buffer;
    // A null input flushes the converter's shift state at the end.
    gsize r = in_left > 0 ? g_iconv(cd.get(), &in, &in_left, &o, &o_left)
                          : g_iconv(cd.get(), nullptr, nullptr, &o, &o_left);
    // Appended before the outcome is looked at, because a call that fails may still have converted
    // some input.
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (r != static_cast<gsize>(-1)) {
      if (in_left == 0) break;
      continue;
    }
    // A full buffer is no fault: the converter has advanced `in`, and the next pass continues
    // there with the buffer emptied.
    if (errno == E2BIG) continue;
    out += kReplacementChar;
    // An invalid byte is replaced and skipped so that the rest still converts, while an incomplete
    // sequence at the end gets one replacement and stops. The check for zero keeps the unsigned
    // in_left from wrapping when it is decremented.
    if (errno != EILSEQ || in_left == 0) break;  // incomplete at the end, or stuck
    ++in;
    --in_left;
  }
  return utf8_lossy(out);
}

// An empty charset counts as UTF-8, so a reply that names none skips the conversion.
bool names_utf8(const std::string& charset) {
  return charset.empty() || g_ascii_strcasecmp(charset.c_str(), "utf-8") == 0 ||
         g_ascii_strcasecmp(charset.c_str(), "utf8") == 0;
}

}  // namespace

// The caller gets its own copy of the token, so a request under way is not affected when the
// stored one changes.
std::expected<std::string, std::string> copy_credential(AppState& state,
                                                        std::string_view no_credential_text) {
  auto token = state.auth_token.copy();
  if (!token) return std::unexpected(std::string(no_credential_text));
  return *token;
}

// percent_encode keeps dots, so "." and ".." would pass through unchanged and be resolved as steps
// within the path; they are refused instead. A slash is encoded, so "a/b" becomes "a%2Fb" and
// stays one segment.
std::expected<std::string, std::string> path_segment(std::string_view id) {
  if (id == "." || id == "..") {
    return std::unexpected(fmt::format("Invalid id: \"{}\" cannot name a path segment", id));
  }
  return percent_encode(id);
}

// Joins the two as they are, adding neither a slash nor any encoding, so ids must go through
// path_segment before they are put into path.
std::string service_url(std::string_view path) {
  return api_base_url() + std::string(path);
}

std::expected<HttpReply, std::string> send_service(const std::string& credential,
                                                   const ServiceRequest& request) {
  HttpRequest http;
  http.method = request.method;
  http.url = service_url(request.path);
  http.body = request.body;
  http.timeout = request.timeout;
  if (request.discard_body) http.body_sink = [](std::string_view) { return false; };
  auto reply = http_send(api_client(credential), http);
  if (!reply) return std::unexpected("Network error: " + reply.error().description());
  return std::move(*reply);
}

std::expected<HttpReply, std::string> call_service(AppState& state,
                                                   std::string_view no_credential_text,
                                                   const ServiceRequest& request) {
  auto credential = copy_credential(state, no_credential_text);
  // Without a credential nothing is sent.
  if (!credential) return std::unexpected(credential.error());
  return send_service(*credential, request);
}

// A body that broke off, one that is not JSON and a literal null all give null, so callers cannot
// tell them apart.
Json body_value(const HttpReply& reply) {
  if (reply.body_failure) return nullptr;
  auto value = parse_json(reply.body);
  return value ? *value : Json(nullptr);
}

// Only a string counts: {"error": {"code": 1}} gives none, and json_first_error then falls back to
// its fixed text.
std::optional<std::string> error_member(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find("error");
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The status alone decides success, and the body is read only on failure. A 403 with {"error":
// "Not allowed"} fails with "Not allowed"; one with an HTML page fails with fixed_text.
CommandResult action_style(const HttpReply& reply, std::string_view fixed_text) {
  if (reply.success()) return answer_null();
  return fail(json_first_error(body_value(reply), fixed_text));
}

std::string json_first_error(const Json& value, std::string_view fixed_text) {
  if (auto error = error_member(value)) return *error;
  return std::string(fixed_text);
}

// The status is checked first, so a 500 whose body also broke off is reported as HTTP 500 and not
// as a parse error.
std::expected<std::monostate, std::string> read_style_status(const HttpReply& reply) {
  if (!reply.success()) return std::unexpected(fmt::format("API error: HTTP {}", reply.status));
  if (reply.body_failure)
    return std::unexpected("Parse error: " + reply.body_failure->description());
  return std::monostate{};
}

std::string parse_error_decoding(const HttpReply&) {
  return "Parse error: error decoding response body";
}

std::expected<Json, std::string> read_style_json(const HttpReply& reply) {
  // Settles status and body failure first, so only the body of a successful reply is parsed.
  if (auto status = read_style_status(reply); !status) return std::unexpected(status.error());
  auto value = parse_json(reply.body);
  if (!value) return std::unexpected(parse_error_decoding(reply));
  return value;
}

std::string reply_text(const HttpReply& reply) {
  if (reply.body_failure) return {};
  std::string charset = charset_of(reply.header("content-type").value_or(""));
  if (!names_utf8(charset)) {
    // When the charset is not known, the original bytes are read as UTF-8 below.
    if (auto text = convert_to_utf8(reply.body, charset)) return *text;
  }
  return utf8_lossy(reply.body);
}

std::string error_snippet(const HttpReply& reply) {
  std::string text = reply_text(reply);
  if (text.empty()) return "empty response body";
  std::string snippet = truncate_chars(text, kErrorSnippetChars);
  // truncate_chars returns a prefix, so fewer bytes mean that something was cut. The dots come on
  // top of the character limit.
  if (snippet.size() < text.size()) snippet += "...";
  return snippet;
}

// Unlike read_style_status, this does not look at body_failure on success; a caller that needs the
// body must check it.
std::expected<std::monostate, std::string> read_style_status_logged(
    const HttpReply& reply, std::string_view failure_label) {
  if (reply.success()) return std::monostate{};
  std::string snippet = error_snippet(reply);
  spdlog::error("{} ({}): {}", failure_label, reply.status, snippet);
  return std::unexpected(fmt::format("API error: HTTP {} ({})", reply.status, snippet));
}

}  // namespace qv
