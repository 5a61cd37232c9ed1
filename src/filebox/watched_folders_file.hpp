// The watched-folder list's file, ~/.quorvane/watched_folders.json, and the
// start-up restore of watching.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "main/command_context.hpp"
#include "model/watched_folder_records.hpp"

namespace qv {

// ~/.quorvane/watched_folders.json ($HOME, else the account's home folder),
// or none when there is no home folder.
std::optional<std::filesystem::path> watched_folders_file_path();

// The list as start-up reads it: a missing, unreadable or corrupt file gives
// an empty list (a corrupt one is kept as watched_folders.json.bak first).
std::vector<WatchedFolder> load_watched_folders();

// Writes the list in place of the file: a temporary file in the same folder,
// flushed to disk, renamed over it, so a reader sees the old list or the new
// one. A file there that is not a readable list is first kept as
// watched_folders.json.bak. Never fails; a failure is logged.
void persist_watched_folders(const std::vector<WatchedFolder>& folders);

// The setup hook's step: watch every listed folder that still exists, drop
// the rest and rewrite the file when something was dropped. When no watcher
// can be created the list stays as loaded (watch_folder then watches a listed
// folder again rather than answering "Already watching").
void restore_folder_watcher(CommandContext& ctx);

}  // namespace qv
