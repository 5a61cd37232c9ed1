// Inbox, notification and integration commands: the agents' inbox, event and
// notification polls, the tasks proxy, connected apps, usage events, page log
// lines and the file-manager quick actions.
#pragma once

#include "service/command_args.hpp"
#include "service/command_context.hpp"
#include "service/command_result.hpp"

namespace qv {

CommandResult log_event(const Args& args, CommandContext& ctx);
CommandResult submit_to_inbox(const Args& args, CommandContext& ctx);
CommandResult list_inbox_items(const Args& args, CommandContext& ctx);
CommandResult ack_inbox_item(const Args& args, CommandContext& ctx);
CommandResult poll_inbox_events(const Args& args, CommandContext& ctx);
CommandResult poll_desktop_notifications(const Args& args, CommandContext& ctx);
CommandResult ack_desktop_notifications(const Args& args, CommandContext& ctx);
CommandResult list_composio_toolkits(const Args& args, CommandContext& ctx);
CommandResult get_composio_toolkit_details(const Args& args, CommandContext& ctx);
CommandResult connect_composio_app(const Args& args, CommandContext& ctx);
CommandResult disconnect_composio_app(const Args& args, CommandContext& ctx);
CommandResult tasks_request(const Args& args, CommandContext& ctx);
CommandResult track_analytics(const Args& args, CommandContext& ctx);
CommandResult install_finder_action(const Args& args, CommandContext& ctx);
CommandResult uninstall_finder_action(const Args& args, CommandContext& ctx);
CommandResult check_finder_action_installed(const Args& args, CommandContext& ctx);

}  // namespace qv
