// File-box and watched-folder commands. The watched-folder ones keep the
// file box's part of the shared state.
#pragma once

#include "filebox/filebox_state.hpp"
#include "service/command_args.hpp"
#include "service/command_result.hpp"
#include "service/service_context.hpp"

namespace qv {

CommandResult get_watched_folders(const Args& args, ServiceContext& ctx, FileBoxState& files);
// [{"path", "watching", "problem"}] in list order: whether each listed folder
// is watched, and if not, why (null when it is).
CommandResult get_watched_folder_states(const Args& args, ServiceContext& ctx, FileBoxState& files);
CommandResult watch_folder(const Args& args, ServiceContext& ctx, FileBoxState& files);
// The event "watched-folders-changed", its payload that of
// get_watched_folder_states, sent whenever a listed folder starts or stops
// being watched. Takes the list's lock: never called with it (or the
// watcher's) held.
inline constexpr char kWatchedFoldersChangedEvent[] = "watched-folders-changed";
void emit_watched_folder_states(EventSink& events, FileBoxState& files);
CommandResult unwatch_folder(const Args& args, ServiceContext& ctx, FileBoxState& files);
CommandResult upload_to_stowbay(const Args& args, ServiceContext& ctx, FileBoxState& files);
CommandResult list_stowbay_files(const Args& args, ServiceContext& ctx);
CommandResult open_stowbay_file(const Args& args, ServiceContext& ctx);
CommandResult share_stowbay_file(const Args& args, ServiceContext& ctx);
CommandResult unshare_stowbay_file(const Args& args, ServiceContext& ctx);
CommandResult unshare_all_stowbay_files(const Args& args, ServiceContext& ctx);
CommandResult delete_stowbay_file(const Args& args, ServiceContext& ctx);

}  // namespace qv
