#include "service/service_frame.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include <fmt/format.h>
#include <glib.h>
#include <spdlog/spdlog.h>

#include "model/read_faults.hpp"
#include "service/text_rules.hpp"

namespace qv {

namespace {

constexpr char kReplacementChar[] = "\xEF\xBF\xBD";  // U+FFFD

// The charset parameter of a Content-Type value, unquoted; empty when none.
std::string charset_of(std::string_view content_type) {
  std::size_t at = 0;
  while ((at = content_type.find(';', at)) != std::string_view::npos) {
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
    bytes.remove_prefix(1);
  }
  return out;
}

struct IconvCloser {
  void operator()(GIConv cd) const { g_iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<GIConv>, IconvCloser>;

// How many bytes of a body may hold the first n characters of its text: no
// charset this system knows spends more on a character, shift sequences
// included. A body that holds fewer characters in as many bytes is cut there.
std::size_t bytes_for_chars(std::size_t n) {
  return 16 * (n + 1);
}

// Converts the start of bytes in the named charset to UTF-8, stopping once
// the output holds more than max_chars characters; none when the charset is
// not known here. The input goes to the converter a window at a time, so
// that no more of it is read than the output needs.
std::optional<TextStart> convert_start_to_utf8(std::string_view bytes, const std::string& charset,
                                               std::size_t max_chars) {
  GIConv raw = g_iconv_open("UTF-8", charset.c_str());
  if (raw == reinterpret_cast<GIConv>(-1)) return std::nullopt;
  IconvHandle cd(raw);
  constexpr std::size_t kWindow = 256;
  std::string out;
  std::size_t chars = 0;
  const bool cut = bytes.size() > bytes_for_chars(max_chars);
  if (cut) bytes = bytes.substr(0, bytes_for_chars(max_chars));
  auto add = [&](std::string_view piece) {
    out.append(piece);
    chars += count_chars(piece);
  };
  char buffer[1024];
  while (!bytes.empty() && chars <= max_chars) {
    const std::size_t window = std::min(bytes.size(), kWindow);
    gchar* in = const_cast<gchar*>(bytes.data());
    gsize in_left = window;
    gchar* o = buffer;
    gsize o_left = sizeof buffer;
    gsize r = g_iconv(cd.get(), &in, &in_left, &o, &o_left);
    int err = errno;
    add(std::string_view(buffer, static_cast<std::size_t>(o - buffer)));
    const std::size_t used = window - in_left;
    bytes.remove_prefix(used);
    if (r != static_cast<gsize>(-1) || err == E2BIG) continue;
    // A sequence cut by the window's end is read again with the next window.
    if (err == EINVAL && used > 0) continue;
    // One cut by the body's end, or one that does not convert, is replaced.
    add(kReplacementChar);
    if (err == EINVAL && window == bytes.size()) {
      bytes = {};  // the body ends inside a character
      break;
    }
    if (err != EILSEQ && err != EINVAL) break;
    bytes.remove_prefix(1);
  }
  if (bytes.empty() && !cut) {
    // The end of the body: the converter's shift state is flushed.
    gchar* o = buffer;
    gsize o_left = sizeof buffer;
    g_iconv(cd.get(), nullptr, nullptr, &o, &o_left);
    add(std::string_view(buffer, static_cast<std::size_t>(o - buffer)));
  }
  std::string text = utf8_lossy(out);
  std::string start = truncate_chars(text, max_chars);
  bool more = cut || !bytes.empty() || start.size() < text.size();
  return TextStart{std::move(start), more};
}

bool names_utf8(const std::string& charset) {
  return charset.empty() || g_ascii_strcasecmp(charset.c_str(), "utf-8") == 0 ||
         g_ascii_strcasecmp(charset.c_str(), "utf8") == 0;
}

}  // namespace

std::expected<std::string, std::string> copy_credential(SessionState& state,
                                                        std::string_view no_credential_text) {
  auto token = state.auth_token.copy();
  if (!token) return std::unexpected(std::string(no_credential_text));
  return *token;
}

std::expected<std::string, std::string> path_segment(std::string_view id) {
  if (id.empty() || id == "." || id == "..") {
    return std::unexpected(fmt::format("Invalid id: \"{}\" cannot name a path segment", id));
  }
  return percent_encode(id);
}

std::string service_url(std::string_view path) {
  return api_base_url() + std::string(path);
}

namespace {

HttpClient client_for(ClientKind kind, const std::optional<std::string>& credential) {
  switch (kind) {
    case ClientKind::kPlain:
      return with_bearer(plain_client(), credential);
    case ClientKind::kUpload:
      return with_bearer(upload_client(), credential);
    case ClientKind::kApi:
      break;
  }
  return api_client(credential);
}

}  // namespace

std::expected<HttpReply, std::string> send_service(const std::optional<std::string>& credential,
                                                   const ServiceRequest& request) {
  HttpRequest http;
  http.method = request.method;
  http.url = request.base ? *request.base + request.path : service_url(request.path);
  http.headers = request.headers;
  http.body = request.body;
  http.multipart = request.multipart;
  http.timeout = request.timeout;
  http.body_sink = request.body_sink;
  http.http_1_1 = request.http_1_1;
  if (request.discard_body) http.body_sink = [](std::string_view) { return false; };
  auto reply = http_send(client_for(request.client, credential), http);
  if (!reply && reply.error().kind == HttpFailure::Kind::kSourceFile) {
    // The request's own file failed it: a local cause, told as one.
    const int error = reply.error().file_error;
    return std::unexpected(
        "Cannot read file: " +
        (error ? os_error_text(error) : std::string("it became shorter while it was being sent")));
  }
  if (!reply) return std::unexpected("Network error: " + reply.error().description());
  return std::move(*reply);
}

std::expected<HttpReply, std::string> call_service(SessionState& state,
                                                   std::string_view no_credential_text,
                                                   const ServiceRequest& request) {
  auto credential = copy_credential(state, no_credential_text);
  if (!credential) return std::unexpected(credential.error());
  return send_service(*credential, request);
}

Json body_value(const HttpReply& reply) {
  if (reply.body_failure) return nullptr;
  auto value = parse_json(reply.body);
  return value ? *value : Json(nullptr);
}

std::optional<std::string> error_member(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find("error");
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

CommandResult action_style(const HttpReply& reply, std::string_view fixed_text) {
  if (reply.success()) return answer_null();
  return fail(json_first_error(body_value(reply), fixed_text));
}

CommandResult json_first_style(const HttpReply& reply, std::string_view fixed_text) {
  Json value = body_value(reply);
  if (reply.success()) return answer_value(value);
  return fail(json_first_error(value, fixed_text));
}

std::string json_first_error(const Json& value, std::string_view fixed_text) {
  if (auto error = error_member(value)) {
    // A failure text carries a bounded part of a reply at the most.
    return cut_bytes(*error, kReplyTextBytes, "...");
  }
  return std::string(fixed_text);
}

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
  if (auto status = read_style_status(reply); !status) return std::unexpected(status.error());
  auto value = parse_json(reply.body);
  if (!value) return std::unexpected(parse_error_decoding(reply));
  return value;
}

TextStart decode_text_start(std::string_view bytes, std::string_view content_type,
                            std::size_t max_chars) {
  std::string charset = charset_of(content_type);
  if (!names_utf8(charset)) {
    if (auto start = convert_start_to_utf8(bytes, charset, max_chars)) return *start;
  }
  // Every character takes at most four bytes; whatever a cut at the end of
  // this window spoils lies beyond the characters kept.
  std::string_view window = bytes.substr(0, 4 * (max_chars + 1));
  std::string text = utf8_lossy(window);
  std::string start = truncate_chars(text, max_chars);
  bool more = start.size() < text.size() || window.size() < bytes.size();
  return TextStart{std::move(start), more};
}

TextStart reply_text_start(const HttpReply& reply, std::size_t max_chars) {
  if (reply.body_failure) return {};
  return decode_text_start(reply.body, reply.header("content-type").value_or(""), max_chars);
}

std::string error_snippet(const HttpReply& reply) {
  TextStart start = reply_text_start(reply, kErrorSnippetChars);
  if (start.text.empty()) return "empty response body";
  return cut_chars(start.text, kErrorSnippetChars, "...", start.more);
}

std::string bounded_reply_text(const HttpReply& reply) {
  TextStart start = reply_text_start(reply, kReplyTextBytes);
  return cut_bytes(start.text, kReplyTextBytes, "...", start.more);
}

std::expected<std::monostate, std::string> read_style_status_logged(
    const HttpReply& reply, std::string_view failure_label) {
  if (reply.success()) return std::monostate{};
  std::string snippet = error_snippet(reply);
  // Quoted: service text never forges a line of its own.
  spdlog::error("{} ({}): {}", failure_label, reply.status, debug_quoted(snippet));
  return std::unexpected(fmt::format("API error: HTTP {} ({})", reply.status, snippet));
}

std::expected<std::string, std::string> service_path(std::string_view path_template,
                                                     std::initializer_list<std::string_view> ids) {
  std::string path;
  auto id = ids.begin();
  for (std::size_t i = 0; i < path_template.size(); ++i) {
    if (path_template.substr(i, 2) == "{}" && id != ids.end()) {
      auto segment = path_segment(*id++);
      if (!segment) return std::unexpected(segment.error());
      path += *segment;
      ++i;
    } else {
      path += path_template[i];
    }
  }
  return path;
}

std::expected<HttpReply, std::string> send_signed_in(SessionState& state, std::string_view method,
                                                     std::string_view path_template,
                                                     std::initializer_list<std::string_view> ids,
                                                     std::optional<std::string> body) {
  auto credential = copy_credential(state);
  if (!credential) return std::unexpected(credential.error());
  auto path = service_path(path_template, ids);
  if (!path) return std::unexpected(path.error());
  return send_service(*credential, ServiceRequest{std::string(method), *path, std::move(body), {}});
}

}  // namespace qv
