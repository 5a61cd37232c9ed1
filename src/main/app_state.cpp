#include "main/app_state.hpp"

#include "filebox/folder_watcher.hpp"
#include "filebox/watched_folders_store.hpp"

namespace qv {

AppState::AppState(std::vector<WatchedFolder> initial_folders,
                   std::optional<std::string> folders_file_not_replaceable)
    : watched_folders(std::move(initial_folders)),
      watched_folders_store(
          std::make_unique<WatchedFoldersStore>(std::move(folders_file_not_replaceable))) {}

// Defined here, where FolderWatcher is complete: dropping the state finishes
// the list file's queued work, then stops the watcher and its thread.
AppState::~AppState() = default;

}  // namespace qv
