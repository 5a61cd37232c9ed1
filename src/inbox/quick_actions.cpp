// The file-manager quick-action commands. Such an action exists only on
// macOS; a page written for every platform still gets a well-formed answer.
#include "inbox/inbox_commands.hpp"

namespace qv {

namespace {
constexpr char kMacOsOnly[] = "Finder Actions are only available on macOS";
}  // namespace

CommandResult install_finder_action(const Args&, ServiceContext&) {
  return fail(kMacOsOnly);
}
CommandResult uninstall_finder_action(const Args&, ServiceContext&) {
  return fail(kMacOsOnly);
}
CommandResult check_finder_action_installed(const Args&, ServiceContext&) {
  return answer_value(false);
}

}  // namespace qv
