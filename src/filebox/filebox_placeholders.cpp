// Placeholder bodies: each answers that this build does not have it yet.
#include "filebox/filebox_commands.hpp"

#include "main/core_commands.hpp"

namespace qv {
// The parameters are unnamed because the body reads neither: missing or malformed arguments get
// the same answer as good ones, and no folder list or watcher is touched.
CommandResult get_watched_folders(const Args&, CommandContext&) { return not_available("get_watched_folders"); }
CommandResult watch_folder(const Args&, CommandContext&) { return not_available("watch_folder"); }
CommandResult unwatch_folder(const Args&, CommandContext&) { return not_available("unwatch_folder"); }
// The literal repeats the function's own name by hand, so a rename has to change both; the
// compiler does not notice a mismatch.
CommandResult upload_to_stowbay(const Args&, CommandContext&) { return not_available("upload_to_stowbay"); }
CommandResult list_stowbay_files(const Args&, CommandContext&) { return not_available("list_stowbay_files"); }
CommandResult open_stowbay_file(const Args&, CommandContext&) { return not_available("open_stowbay_file"); }
CommandResult share_stowbay_file(const Args&, CommandContext&) { return not_available("share_stowbay_file"); }
CommandResult unshare_stowbay_file(const Args&, CommandContext&) { return not_available("unshare_stowbay_file"); }
// Answers just as the single-file form does: no list is walked, so having nothing shared makes no
// difference.
CommandResult unshare_all_stowbay_files(const Args&, CommandContext&) { return not_available("unshare_all_stowbay_files"); }
CommandResult delete_stowbay_file(const Args&, CommandContext&) { return not_available("delete_stowbay_file"); }

}  // namespace qv
