// Records of the application core: what get_app_info answers and what the
// tasks proxy reads and answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/record.hpp"

namespace qv {

// The result of get_app_info. Written only.
struct AppInfo {
  std::string version;
  std::string platform;
  std::string arch;
  std::string base_url;
  std::uint32_t agent_unread = 0;
};

template <>
struct RecordSpec<AppInfo> {
  static constexpr std::string_view name = "AppInfo";
  static constexpr auto fields =
      std::make_tuple(field("version", &AppInfo::version), field("platform", &AppInfo::platform),
                      field("arch", &AppInfo::arch), field("base_url", &AppInfo::base_url),
                      field("agent_unread", &AppInfo::agent_unread));
};

// The argument of tasks_request: one request to the service's task API.
struct TasksRequestArgs {
  std::string method;
  std::string path;
  std::optional<Json> body;  // null and absent both give none
};

namespace detail {
inline std::optional<Json> no_body() {
  return std::nullopt;
}
}  // namespace detail

template <>
struct RecordSpec<TasksRequestArgs> {
  static constexpr std::string_view name = "TasksRequestArgs";
  static constexpr auto fields = std::make_tuple(
      field("method", &TasksRequestArgs::method), field("path", &TasksRequestArgs::path),
      with_default("body", &TasksRequestArgs::body, &detail::no_body));
};

// The result of tasks_request: the reply's status, whatever it is, and body.
struct TasksRequestResult {
  std::uint16_t status = 0;
  Json json;
};

template <>
struct RecordSpec<TasksRequestResult> {
  static constexpr std::string_view name = "TasksRequestResult";
  static constexpr auto fields = std::make_tuple(field("status", &TasksRequestResult::status),
                                                 field("json", &TasksRequestResult::json));
};

}  // namespace qv
