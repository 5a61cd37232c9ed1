/*
 * Ties each command's name to its kind, its argument list and the function that runs it. The
 * argument lists are compile-time arrays declared ahead of the table, and commands that take the
 * same arguments share one. Callers either walk the whole table or look up one row by name; both
 * ways they get a view into the same constant table, not a copy. A new command needs a row here,
 * and a list of its own only when no existing one fits.
 */
#include "commands/command_table.hpp"

#include <algorithm>
#include <array>

#include "account/account_commands.hpp"
#include "account/protected_session_store.hpp"
#include "commands/core_commands.hpp"
#include "filebox/filebox_commands.hpp"
#include "inbox/inbox_commands.hpp"
#include "model/core_records.hpp"
#include "model/inbox_submit_payload.hpp"
#include "model/watched_folder_records.hpp"

namespace qv {

namespace {

using enum ArgType;
// Short names for the rows below. There, kTransfer marks upload_to_stowbay and open_stowbay_file,
// and kKeyring the three protected session commands; the remaining rows are kSync or kAsync.
constexpr auto kSync = CommandKind::kSync;
constexpr auto kAsync = CommandKind::kAsync;
constexpr auto kTransfer = CommandKind::kTransfer;
constexpr auto kKeyring = CommandKind::kKeyring;

// The element type and the length are written out because an empty array has no element to deduce
// them from.
constexpr std::array<ArgSpec, 0> kNone{};
constexpr std::array kCount{required("count", kU32)};
constexpr std::array kApiKey{required("apiKey", kString), required("email", kString)};
constexpr std::array kSession{required("token", kString), required("user", kString)};
constexpr std::array kLogEvent{required("level", kString), required("message", kString)};
// The request comes as one argument, "req", described by its record type, instead of a list of
// single fields.
constexpr std::array kWatchReq{record_arg<WatchFolderRequest>("req")};
constexpr std::array kPath{required("path", kString)};
constexpr std::array kLogin{required("email", kString), required("password", kString)};
// These names are the keys the function reads: desktop_auth_start asks for args.str("stateValue")
// and sends it on as "state". Renaming one here without the function breaks the command.
constexpr std::array kAuthStart{required("codeChallenge", kString), required("stateValue", kString),
                                required("platform", kString), required("deviceName", kString)};
// desktop_auth_exchange reads all five as strings, so none of them can become optional here
// without a change there.
constexpr std::array kAuthExchange{required("challengeId", kString), required("code", kString),
                                   required("codeVerifier", kString), required("platform", kString),
                                   required("deviceName", kString)};
// Shared by desktop_auth_refresh and desktop_auth_logout: a change for one changes the other.
constexpr std::array kRefreshToken{required("refreshToken", kString)};
// Shared by four rows: reset_agent, repair_agent, reboot_agent_instance and list_agent_notes. An
// argument meant for one of them needs a separate list, as destroy_agent has in kDestroy.
constexpr std::array kAgentId{required("agentId", kString)};
constexpr std::array kDestroy{required("agentId", kString), optional("destroyImmediately", kBool)};
// Only agentId is required, so a call may carry it alone or with whichever of the other four it
// needs.
constexpr std::array kRepurpose{
    required("agentId", kString), optional("name", kString), optional("roleSlugs", kStrings),
    optional("functionalityDescriptor", kString), optional("resetIdentity", kBool)};
// Unlike in kRepurpose, name and roleSlugs are required here.
constexpr std::array kManagedBot{required("name", kString), required("suggestedUsername", kString),
                                 required("roleSlugs", kStrings),
                                 optional("functionalityDescriptor", kString),
                                 optional("confirmQuantityIncrease", kBool)};
constexpr std::array kRequestId{required("requestId", kString)};
constexpr std::array kCreateNote{required("agentId", kString), required("text", kString)};
constexpr std::array kDeleteNote{required("agentId", kString), required("noteId", kString)};
constexpr std::array kSubmit{record_arg<InboxSubmitPayload>("payload")};
constexpr std::array kItemId{required("itemId", kString)};
constexpr std::array kPollEvents{optional("cursor", kString), optional("limit", kU32)};
constexpr std::array kCursor{optional("cursor", kString)};
constexpr std::array kIds{required("ids", kStrings)};
constexpr std::array kToolkitSlug{required("toolkitSlug", kString)};
constexpr std::array kConnectedAccount{required("connectedAccountId", kString)};
constexpr std::array kTasks{record_arg<TasksRequestArgs>("args")};
// kAny leaves the shape of "properties" open in the table; only eventName is held to a string.
constexpr std::array kAnalytics{required("eventName", kString), optional("properties", kAny)};
constexpr std::array kPaths{required("paths", kStrings)};
// All six are optional, so a call without arguments is valid.
constexpr std::array kListFiles{optional("q", kString),        optional("fileType", kString),
                                optional("dateFrom", kString), optional("dateTo", kString),
                                optional("limit", kU32),       optional("offset", kU32)};
constexpr std::array kOpenFile{required("id", kString), required("filename", kString)};
constexpr std::array kId{required("id", kString)};
// Not to be confused with kSession: this list belongs to write_protected_session and takes one
// value of open shape, while save_session takes two strings, token and user.
constexpr std::array kStoreSession{required("session", kAny)};

// The array's length is deduced from the rows, so adding one needs no count changed. Names must
// stay unique: the lookup stops at the first match, and a second row with the same name would
// never be found by it.
const std::array kTable{
    CommandSpec{"get_app_info", kSync, kNone, &get_app_info},
    CommandSpec{"set_agent_unread", kSync, kCount, &set_agent_unread},
    CommandSpec{"save_api_key", kSync, kApiKey, &save_api_key},
    CommandSpec{"save_session", kSync, kSession, &save_session},
    CommandSpec{"clear_session", kSync, kNone, &clear_session},
    CommandSpec{"log_event", kSync, kLogEvent, &log_event},
    CommandSpec{"get_watched_folders", kSync, kNone, &get_watched_folders},
    CommandSpec{"get_watched_folder_states", kSync, kNone, &get_watched_folder_states},
    CommandSpec{"watch_folder", kSync, kWatchReq, &watch_folder},
    CommandSpec{"unwatch_folder", kSync, kPath, &unwatch_folder},
    CommandSpec{"auth_login", kAsync, kLogin, &auth_login},
    CommandSpec{"desktop_auth_start", kAsync, kAuthStart, &desktop_auth_start},
    CommandSpec{"desktop_auth_exchange", kAsync, kAuthExchange, &desktop_auth_exchange},
    CommandSpec{"desktop_auth_refresh", kAsync, kRefreshToken, &desktop_auth_refresh},
    CommandSpec{"desktop_auth_logout", kAsync, kRefreshToken, &desktop_auth_logout},
    CommandSpec{"list_team_agents", kAsync, kNone, &list_team_agents},
    CommandSpec{"reset_agent", kAsync, kAgentId, &reset_agent},
    CommandSpec{"repair_agent", kAsync, kAgentId, &repair_agent},
    CommandSpec{"reboot_agent_instance", kAsync, kAgentId, &reboot_agent_instance},
    CommandSpec{"destroy_agent", kAsync, kDestroy, &destroy_agent},
    CommandSpec{"repurpose_agent", kAsync, kRepurpose, &repurpose_agent},
    CommandSpec{"request_managed_bot_agent", kAsync, kManagedBot, &request_managed_bot_agent},
    CommandSpec{"poll_managed_bot_request", kAsync, kRequestId, &poll_managed_bot_request},
    CommandSpec{"list_agent_notes", kAsync, kAgentId, &list_agent_notes},
    CommandSpec{"create_agent_note", kAsync, kCreateNote, &create_agent_note},
    CommandSpec{"delete_agent_note", kAsync, kDeleteNote, &delete_agent_note},
    CommandSpec{"submit_to_inbox", kAsync, kSubmit, &submit_to_inbox},
    CommandSpec{"list_inbox_items", kAsync, kNone, &list_inbox_items},
    CommandSpec{"ack_inbox_item", kAsync, kItemId, &ack_inbox_item},
    CommandSpec{"poll_inbox_events", kAsync, kPollEvents, &poll_inbox_events},
    CommandSpec{"poll_desktop_notifications", kAsync, kCursor, &poll_desktop_notifications},
    CommandSpec{"ack_desktop_notifications", kAsync, kIds, &ack_desktop_notifications},
    CommandSpec{"list_composio_toolkits", kAsync, kNone, &list_composio_toolkits},
    CommandSpec{"get_composio_toolkit_details", kAsync, kToolkitSlug,
                &get_composio_toolkit_details},
    CommandSpec{"connect_composio_app", kAsync, kToolkitSlug, &connect_composio_app},
    CommandSpec{"disconnect_composio_app", kAsync, kConnectedAccount, &disconnect_composio_app},
    CommandSpec{"tasks_request", kAsync, kTasks, &tasks_request},
    CommandSpec{"track_analytics", kAsync, kAnalytics, &track_analytics},
    CommandSpec{"install_finder_action", kAsync, kNone, &install_finder_action},
    CommandSpec{"uninstall_finder_action", kAsync, kNone, &uninstall_finder_action},
    CommandSpec{"check_finder_action_installed", kAsync, kNone, &check_finder_action_installed},
    CommandSpec{"upload_to_stowbay", kTransfer, kPaths, &upload_to_stowbay},
    CommandSpec{"list_stowbay_files", kAsync, kListFiles, &list_stowbay_files},
    CommandSpec{"open_stowbay_file", kTransfer, kOpenFile, &open_stowbay_file},
    CommandSpec{"share_stowbay_file", kAsync, kId, &share_stowbay_file},
    CommandSpec{"unshare_stowbay_file", kAsync, kId, &unshare_stowbay_file},
    CommandSpec{"unshare_all_stowbay_files", kAsync, kNone, &unshare_all_stowbay_files},
    CommandSpec{"delete_stowbay_file", kAsync, kId, &delete_stowbay_file},
    // The protected session store: the page's session kept in the keyring.
    CommandSpec{"read_protected_session", kKeyring, kNone, &read_protected_session},
    CommandSpec{"write_protected_session", kKeyring, kStoreSession, &write_protected_session},
    CommandSpec{"remove_protected_session", kKeyring, kNone, &remove_protected_session},
};

}  // namespace

// The span refers to the static table, so it stays valid after the call and its rows cannot be
// changed through it.
std::span<const CommandSpec> command_table() {
  return kTable;
}

// Compares the names one by one, exactly and with case: "get_app_info" stops at the first row,
// while "Get_App_Info" runs through to the end and gives null. Callers must check for null before
// they use the row.
const CommandSpec* find_command(std::string_view name) {
  auto it = std::find_if(kTable.begin(), kTable.end(),
                         [&](const CommandSpec& spec) { return spec.name == name; });
  // The end test has to come before the dereference, since end() refers to no row. The pointer
  // leads into the static table, so the caller neither owns nor frees it.
  return it == kTable.end() ? nullptr : &*it;
}

}  // namespace qv
