// The watched-folder list's file, ~/.quorvane/watched_folders.json, and the
// start-up restore of watching.
//
// The file is only ever replaced whole (a temporary file in the same folder,
// synced, renamed over it), so a reader, or a start after a crash, sees an
// old list or the new one. A file there that is not a readable list is kept
// as watched_folders.json.bak before anything replaces it; one that can be
// neither read nor kept that way is never replaced.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "filebox/filebox_state.hpp"
#include "model/watched_folder_records.hpp"
#include "service/service_context.hpp"

namespace qv {

// A larger file is no list this program wrote (a thousand folders of the
// longest path the system allows fit in 4 MiB): it is not read at all.
inline constexpr std::uintmax_t kMaxWatchedFoldersFileBytes = 4 * 1024 * 1024;

// ~/.quorvane/watched_folders.json ($HOME, else the account's home folder),
// or none when there is no home folder.
std::optional<std::filesystem::path> watched_folders_file_path();

// What start-up found in the file.
struct LoadedWatchedFolders {
  // The list; a folder listed twice is taken once, as first listed. Empty
  // when the file is missing or is not a readable list.
  std::vector<WatchedFolder> folders;
  // Set, with the text a command answers, when a file is there that is not a
  // readable list and could not be backed up: it must not be replaced.
  std::optional<std::string> not_replaceable;
};

// Reads the list at start-up. A file that is not a readable list (too large,
// unreadable, not a list) is backed up and gives an empty list; nothing is
// logged unless the backup fails.
LoadedWatchedFolders load_watched_folders();

// Makes sure the file may be replaced: it is missing, or a readable list, or
// was just backed up. Otherwise the text a command answers.
std::expected<void, std::string> ensure_replaceable(const std::filesystem::path& file);

// Writes the list in place of the file now, on the calling thread (see
// WatchedFoldersStore for the commands' way). Fails only when the file there
// may not be replaced (the text says why); a failed write is logged.
std::expected<void, std::string> persist_watched_folders(const std::vector<WatchedFolder>& folders);

// Removes the temporary files that writes cut short by a crash left beside
// the file. Only the program's one running instance may call it.
void remove_stale_temporary_files();

// The setup hook's step: watch every listed folder, each opened without
// following a link. A folder that is missing, now leads through a link or
// cannot be watched stays listed, not watched, with the reason (see
// get_watched_folder_states), and the file is left as it is. When no watcher
// can be created no folder is watched (watch_folder then watches a listed
// folder again rather than answering "Already watching"). Ends with the
// event "watched-folders-changed". Many skipped folders give a few lines and
// a count, not a line each.
void restore_folder_watcher(ServiceContext& ctx, FileBoxState& files);

}  // namespace qv
