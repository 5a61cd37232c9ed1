#include "main/service_frame.hpp"

#include <variant>

#include <fmt/format.h>
#include <glib.h>

#include "main/text_rules.hpp"

namespace qv {

std::expected<std::string, std::string> copy_credential(AppState& state,
                                                        std::string_view no_credential_text) {
  auto token = state.auth_token.copy();
  if (!token) return std::unexpected(std::string(no_credential_text));
  return *token;
}

std::expected<std::string, std::string> path_segment(std::string_view id) {
  if (id == "." || id == "..") {
    return std::unexpected(fmt::format("Invalid id: \"{}\" cannot name a path segment", id));
  }
  return percent_encode(id);
}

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
  auto reply = http_send(api_client(credential), http);
  if (!reply) return std::unexpected("Network error: " + reply.error().description());
  return std::move(*reply);
}

Json body_value(const HttpReply& reply) {
  if (reply.body_failure) return nullptr;
  auto value = parse_json(reply.body);
  return value ? *value : Json(nullptr);
}

namespace {

// The charset parameter of a Content-Type value, lower-cased; empty when none.
std::string charset_of(std::string_view content_type) {
  std::string lower(content_type);
  for (auto& c : lower) c = static_cast<char>(g_ascii_tolower(c));
  auto at = lower.find("charset=");
  if (at == std::string::npos) return {};
  std::string value = lower.substr(at + 8);
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.back() == ' ' || value.back() == '"')) value.pop_back();
  while (!value.empty() && (value.front() == ' ' || value.front() == '"')) value.erase(0, 1);
  return value;
}

std::string lossy_utf8(std::string_view bytes) {
  char* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

}  // namespace

std::string reply_text(const HttpReply& reply) {
  if (reply.body_failure) return {};
  std::string charset = charset_of(reply.header("content-type").value_or(""));
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return lossy_utf8(reply.body);
  gsize written = 0;
  char* converted =
      g_convert_with_fallback(reply.body.data(), static_cast<gssize>(reply.body.size()), "UTF-8",
                              charset.c_str(), "\xEF\xBF\xBD", nullptr, &written, nullptr);
  if (!converted) return lossy_utf8(reply.body);
  std::string out(converted, written);
  g_free(converted);
  return lossy_utf8(out);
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

std::string json_first_error(const Json& value, std::string_view fixed_text) {
  if (auto error = error_member(value)) return *error;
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

}  // namespace qv
