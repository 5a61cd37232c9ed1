#include "main/app_state.hpp"

#include "filebox/folder_watcher.hpp"

namespace qv {

AppState::AppState(std::vector<WatchedFolder> initial_folders)
    : watched_folders(std::move(initial_folders)) {}

// Defined here, where FolderWatcher is complete: dropping the state stops the
// watcher and its thread.
AppState::~AppState() = default;

}  // namespace qv
