// The platform operations the page reaches through the bridge, by name:
//   app.getName / app.getVersion / app.getIdentifier -> the configured text
//   event.listen {event, id} / event.unlisten {event, id}
//   dialog.open {multiple, directory, title} -> a path, a list of paths, or null;
//                                               refused when a chosen name is not UTF-8
//   shell.open {url}                         -> null (the shell-open rule applies)
//   deepLink.getCurrent                      -> the first launch's links, or null
//   notification.isPermissionGranted         -> true
//   notification.requestPermission           -> "granted"
//   notification.show {title, body}          -> null
// Granted operations that are not built here fail "Command {} not found".
#pragma once

#include <string_view>

#include "commands/dispatch.hpp"
#include "shell/shell.hpp"

namespace qv {

// Runs a permitted operation on the main thread; answers through `reply`.
void run_platform_op(Shell& shell, std::string_view name, const Json& args, Reply reply);

// Opens an address in its default program after the shell-open rule.
CommandResult open_with_shell(std::string_view url);

}  // namespace qv
