// File-box and watched-folder commands.
#pragma once

#include "service/command_args.hpp"
#include "service/command_context.hpp"
#include "service/command_result.hpp"

namespace qv {

CommandResult get_watched_folders(const Args& args, CommandContext& ctx);
CommandResult watch_folder(const Args& args, CommandContext& ctx);
CommandResult unwatch_folder(const Args& args, CommandContext& ctx);
CommandResult upload_to_stowbay(const Args& args, CommandContext& ctx);
CommandResult list_stowbay_files(const Args& args, CommandContext& ctx);
CommandResult open_stowbay_file(const Args& args, CommandContext& ctx);
CommandResult share_stowbay_file(const Args& args, CommandContext& ctx);
CommandResult unshare_stowbay_file(const Args& args, CommandContext& ctx);
CommandResult unshare_all_stowbay_files(const Args& args, CommandContext& ctx);
CommandResult delete_stowbay_file(const Args& args, CommandContext& ctx);

}  // namespace qv
