// Placeholder bodies: each answers that this build does not have it yet.
#include "account/account_commands.hpp"

#include "main/core_commands.hpp"

namespace qv {
// The parameters have no names because nothing reads them: the answer depends only on the text
// passed on. That text repeats the command's own name, so a renamed or copied line needs both
// changed.
CommandResult save_api_key(const Args&, CommandContext&) { return not_available("save_api_key"); }
CommandResult save_session(const Args&, CommandContext&) { return not_available("save_session"); }
// Nothing is cleared here, so a caller must not take the answer as a sign that the session is
// gone.
CommandResult clear_session(const Args&, CommandContext&) { return not_available("clear_session"); }
CommandResult auth_login(const Args&, CommandContext&) { return not_available("auth_login"); }
CommandResult desktop_auth_start(const Args&, CommandContext&) { return not_available("desktop_auth_start"); }
CommandResult desktop_auth_exchange(const Args&, CommandContext&) { return not_available("desktop_auth_exchange"); }
CommandResult desktop_auth_refresh(const Args&, CommandContext&) { return not_available("desktop_auth_refresh"); }
// As with clear_session, the context is left untouched and the sign-in state stays as it was.
CommandResult desktop_auth_logout(const Args&, CommandContext&) { return not_available("desktop_auth_logout"); }
CommandResult list_team_agents(const Args&, CommandContext&) { return not_available("list_team_agents"); }
CommandResult reset_agent(const Args&, CommandContext&) { return not_available("reset_agent"); }
CommandResult repair_agent(const Args&, CommandContext&) { return not_available("repair_agent"); }
CommandResult reboot_agent_instance(const Args&, CommandContext&) { return not_available("reboot_agent_instance"); }
// No agent id is read, so the answer is the same for a valid, unknown or absent id.
CommandResult destroy_agent(const Args&, CommandContext&) { return not_available("destroy_agent"); }
CommandResult repurpose_agent(const Args&, CommandContext&) { return not_available("repurpose_agent"); }
CommandResult request_managed_bot_agent(const Args&, CommandContext&) { return not_available("request_managed_bot_agent"); }
// Keeps no record of an earlier request_managed_bot_agent; polling first or afterwards gives the
// same answer.
CommandResult poll_managed_bot_request(const Args&, CommandContext&) { return not_available("poll_managed_bot_request"); }
CommandResult list_agent_notes(const Args&, CommandContext&) { return not_available("list_agent_notes"); }
CommandResult create_agent_note(const Args&, CommandContext&) { return not_available("create_agent_note"); }
CommandResult delete_agent_note(const Args&, CommandContext&) { return not_available("delete_agent_note"); }
// These three are not declared in account_commands.hpp, which leaves them to the protected session
// store. Here they answer directly, without a keyring job.
CommandResult read_protected_session(const Args&, CommandContext&) { return not_available("read_protected_session"); }
CommandResult write_protected_session(const Args&, CommandContext&) { return not_available("write_protected_session"); }
CommandResult remove_protected_session(const Args&, CommandContext&) { return not_available("remove_protected_session"); }

}  // namespace qv
