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

CommandResult json_first_style(const HttpReply& reply, std::string_view fixed_text) {
  Json value = body_value(reply);
  if (reply.success()) return answer_value(value);
  return fail(json_first_error(value, fixed_text));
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

std::expected<HttpReply, std::string> send_signed_in(AppState& state, std::string_view method,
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
