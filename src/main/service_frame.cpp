#include "main/service_frame.hpp"

#include <variant>

#include <fmt/format.h>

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

std::string service_url(std::string_view path) { return api_base_url() + std::string(path); }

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
  if (reply.body_failure) return std::unexpected("Parse error: " + reply.body_failure->description());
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
