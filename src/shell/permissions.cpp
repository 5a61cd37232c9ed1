/*
 * Turns the permission JSON into a PermissionList and decides calls against it. A call is judged
 * by its origin first, then by the kind of name, and only a platform operation is looked up in the
 * list.
 */
#include "shell/permissions.hpp"

#include <fnmatch.h>

#include <fmt/format.h>

#include "model/json.hpp"

namespace qv {

std::expected<PermissionList, std::string> parse_permissions(std::string_view json_text) {
  auto doc = parse_json(json_text);
  if (!doc) return std::unexpected("permissions: " + doc.error());
  try {
    // A missing key or a value of the wrong type throws, and the catch below turns that into an
    // error, so a half-read list is never returned.
    PermissionList list;
    list.window_patterns = doc->at("windows").get<std::vector<std::string>>();
    if (doc->at("origin").get<std::string>() != "local") {
      return std::unexpected("permissions: only the local origin is supported");
    }
    for (const auto& [service, operations] : doc->at("granted").items()) {
      // {"dialog": ["open"]} is stored as "dialog.open", the same form refuse_call looks up.
      for (const auto& op : operations) list.granted.insert(service + "." + op.get<std::string>());
    }
    return list;
  } catch (const nlohmann::json::exception& ex) {
    return std::unexpected(fmt::format("permissions: {}", ex.what()));
  }
}

bool is_platform_operation(std::string_view name) {
  return name.find('.') != std::string_view::npos;
}

std::optional<std::string> refuse_call(const PermissionList& list, std::string_view name,
                                       const CallOrigin& origin) {
  if (!origin.on_page_origin) {
    return fmt::format("Command {} not allowed: the calling page is not the application's own page",
                       name);
  }
  if (!is_platform_operation(name)) return std::nullopt;
  const std::string label(origin.window_label);
  bool window_ok = false;
  // One matching pattern is enough; with no patterns, every platform operation is refused.
  for (const auto& pattern : list.window_patterns) {
    if (fnmatch(pattern.c_str(), label.c_str(), 0) == 0) window_ok = true;
  }
  if (!window_ok || !list.granted.contains(std::string(name))) {
    return fmt::format("Command {} not allowed by ACL", name);
  }
  return std::nullopt;
}

}  // namespace qv
