// Account and team commands: sign-in and session, the team's agents,
// managed-bot creation and agent notes. The protected session store's
// commands are keyring jobs (account/protected_session_store.hpp).
#pragma once

#include "service/command_args.hpp"
#include "service/command_result.hpp"
#include "service/service_context.hpp"

namespace qv {

CommandResult save_api_key(const Args& args, ServiceContext& ctx);
CommandResult save_session(const Args& args, ServiceContext& ctx);
CommandResult clear_session(const Args& args, ServiceContext& ctx);
CommandResult auth_login(const Args& args, ServiceContext& ctx);
CommandResult desktop_auth_start(const Args& args, ServiceContext& ctx);
CommandResult desktop_auth_exchange(const Args& args, ServiceContext& ctx);
CommandResult desktop_auth_refresh(const Args& args, ServiceContext& ctx);
CommandResult desktop_auth_logout(const Args& args, ServiceContext& ctx);
// Reads no arguments. A reply without an agents field is answered as an empty list, not as an
// error.
CommandResult list_team_agents(const Args& args, ServiceContext& ctx);
// This and the next two take agentId, which becomes part of the request path, and post an empty
// JSON object.
CommandResult reset_agent(const Args& args, ServiceContext& ctx);
CommandResult repair_agent(const Args& args, ServiceContext& ctx);
CommandResult reboot_agent_instance(const Args& args, ServiceContext& ctx);
// Takes agentId and an optional destroyImmediately, which counts as true when left out, so a
// caller who wants otherwise must pass false.
CommandResult destroy_agent(const Args& args, ServiceContext& ctx);
// Takes agentId and up to four optional settings. Those left out are not sent at all, so the
// service can tell "not given" from a given value.
CommandResult repurpose_agent(const Args& args, ServiceContext& ctx);
CommandResult request_managed_bot_agent(const Args& args, ServiceContext& ctx);
CommandResult poll_managed_bot_request(const Args& args, ServiceContext& ctx);
CommandResult list_agent_notes(const Args& args, ServiceContext& ctx);
CommandResult create_agent_note(const Args& args, ServiceContext& ctx);
CommandResult delete_agent_note(const Args& args, ServiceContext& ctx);

}  // namespace qv
