// File-box and watched-folder commands. The watched-folder ones keep the
// file box's part of the shared state.
#pragma once

#include "filebox/filebox_state.hpp"
#include "service/command_args.hpp"
#include "service/command_result.hpp"
#include "service/service_context.hpp"

namespace qv {

CommandResult get_watched_folders(const Args& args, ServiceContext& ctx, FileBoxState& files);
CommandResult watch_folder(const Args& args, ServiceContext& ctx, FileBoxState& files);
CommandResult unwatch_folder(const Args& args, ServiceContext& ctx, FileBoxState& files);
CommandResult upload_to_stowbay(const Args& args, ServiceContext& ctx, FileBoxState& files);
CommandResult list_stowbay_files(const Args& args, ServiceContext& ctx);
CommandResult open_stowbay_file(const Args& args, ServiceContext& ctx);
CommandResult share_stowbay_file(const Args& args, ServiceContext& ctx);
CommandResult unshare_stowbay_file(const Args& args, ServiceContext& ctx);
CommandResult unshare_all_stowbay_files(const Args& args, ServiceContext& ctx);
CommandResult delete_stowbay_file(const Args& args, ServiceContext& ctx);

}  // namespace qv
