// The watched-folder list's file, ~/.quorvane/watched_folders.json, and the
// start-up restore of watching.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "main/command_context.hpp"
#include "model/watched_folder_records.hpp"

namespace qv {

// ~/.quorvane/watched_folders.json, or none when there is no home folder.
std::optional<std::filesystem::path> watched_folders_file_path();

// The list as start-up reads it: a missing, unreadable or corrupt file gives
// an empty list (a corrupt one is kept as watched_folders.json.bak first).
std::vector<WatchedFolder> load_watched_folders();

// Writes the list in place of the file (atomically). Never fails; a failure
// is logged.
void persist_watched_folders(const std::vector<WatchedFolder>& folders);

// The setup hook's step: watch every listed folder that still exists, drop
// the rest and rewrite the file when something was dropped.
void restore_folder_watcher(CommandContext& ctx);

}  // namespace qv
