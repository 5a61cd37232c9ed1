// The page's access list, compiled from config/permissions.json: which
// platform operations ("service.operation") the page may call, from which
// window, and only from the application's own page. The program's own
// commands (names without a ".") have no list: every one may be called from
// the application's own page.
#pragma once

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct PermissionList {
  std::vector<std::string> window_patterns;  // globs matched against the window label
  std::set<std::string> granted;             // "service.operation"
};

std::expected<PermissionList, std::string> parse_permissions(std::string_view json_text);

// Platform operations are named "service.operation"; commands have no ".".
bool is_platform_operation(std::string_view name);

struct CallOrigin {
  std::string_view window_label;
  bool on_page_origin;  // the calling web view shows the application's own page
};

// The refusal text for a call, or none when it may run:
//   not the application's own page: "Command {} not allowed: the calling page is not the
//   application's own page"
//   a platform operation that the list does not grant: "Command {} not allowed by ACL"
std::optional<std::string> refuse_call(const PermissionList& list, std::string_view name,
                                       const CallOrigin& origin);

}  // namespace qv
