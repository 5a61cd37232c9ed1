// Placeholder bodies: each answers that this build does not have it yet.
#include "inbox/inbox_commands.hpp"

#include "main/core_commands.hpp"

namespace qv {
// Neither parameter is named because nothing here reads them: no argument is checked, no
// credential copied and no request sent. The literal handed to not_available repeats the
// function's own name and nothing ties the two together, so a rename must change both.
CommandResult log_event(const Args&, CommandContext&) { return not_available("log_event"); }
CommandResult submit_to_inbox(const Args&, CommandContext&) { return not_available("submit_to_inbox"); }
CommandResult list_inbox_items(const Args&, CommandContext&) { return not_available("list_inbox_items"); }
CommandResult ack_inbox_item(const Args&, CommandContext&) { return not_available("ack_inbox_item"); }
CommandResult poll_inbox_events(const Args&, CommandContext&) { return not_available("poll_inbox_events"); }
CommandResult poll_desktop_notifications(const Args&, CommandContext&) { return not_available("poll_desktop_notifications"); }
CommandResult ack_desktop_notifications(const Args&, CommandContext&) { return not_available("ack_desktop_notifications"); }
CommandResult list_composio_toolkits(const Args&, CommandContext&) { return not_available("list_composio_toolkits"); }
CommandResult get_composio_toolkit_details(const Args&, CommandContext&) { return not_available("get_composio_toolkit_details"); }
CommandResult connect_composio_app(const Args&, CommandContext&) { return not_available("connect_composio_app"); }
CommandResult disconnect_composio_app(const Args&, CommandContext&) { return not_available("disconnect_composio_app"); }
// Nothing is forwarded here, so the path and method rules of tasks_proxy_rules.cpp are not
// consulted.
CommandResult tasks_request(const Args&, CommandContext&) { return not_available("tasks_request"); }
// Answers through not_available as well, whereas the body in usage_events.cpp answers null
// whatever becomes of the event.
CommandResult track_analytics(const Args&, CommandContext&) { return not_available("track_analytics"); }
CommandResult install_finder_action(const Args&, CommandContext&) { return not_available("install_finder_action"); }
CommandResult uninstall_finder_action(const Args&, CommandContext&) { return not_available("uninstall_finder_action"); }
// Takes the same not_available route as the commands that act, where quick_actions.cpp answers
// this question with a plain false.
CommandResult check_finder_action_installed(const Args&, CommandContext&) { return not_available("check_finder_action_installed"); }

}  // namespace qv
