// Inbox, notification and integration commands: the agents' inbox, event and
// notification polls, the tasks proxy, connected apps, usage events, page log
// lines and the file-manager quick actions.
#pragma once

#include "service/command_args.hpp"
#include "service/command_result.hpp"
#include "service/service_context.hpp"

namespace qv {

CommandResult log_event(const Args& args, ServiceContext& ctx);
CommandResult submit_to_inbox(const Args& args, ServiceContext& ctx);
CommandResult list_inbox_items(const Args& args, ServiceContext& ctx);
CommandResult ack_inbox_item(const Args& args, ServiceContext& ctx);
CommandResult poll_inbox_events(const Args& args, ServiceContext& ctx);
CommandResult poll_desktop_notifications(const Args& args, ServiceContext& ctx);
CommandResult ack_desktop_notifications(const Args& args, ServiceContext& ctx);
CommandResult list_composio_toolkits(const Args& args, ServiceContext& ctx);
CommandResult get_composio_toolkit_details(const Args& args, ServiceContext& ctx);
CommandResult connect_composio_app(const Args& args, ServiceContext& ctx);
CommandResult disconnect_composio_app(const Args& args, ServiceContext& ctx);
CommandResult tasks_request(const Args& args, ServiceContext& ctx);
CommandResult track_analytics(const Args& args, ServiceContext& ctx);
CommandResult install_finder_action(const Args& args, ServiceContext& ctx);
CommandResult uninstall_finder_action(const Args& args, ServiceContext& ctx);
CommandResult check_finder_action_installed(const Args& args, ServiceContext& ctx);

}  // namespace qv
