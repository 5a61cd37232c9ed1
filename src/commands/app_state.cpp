#include "service/app_state.hpp"

#include "filebox/folder_watcher.hpp"
#include "filebox/watched_folders_store.hpp"
#include "service/command_context.hpp"

namespace qv {

AppState::AppState(std::vector<WatchedFolder> initial_folders,
                   std::optional<std::string> folders_file_not_replaceable)
    : watched_folders(kWatchedFoldersRank, std::move(initial_folders)),
      folder_watcher(kFolderWatcherRank),
      watched_folders_store(
          std::make_unique<WatchedFoldersStore>(std::move(folders_file_not_replaceable))) {}

// Defined here, where FolderWatcher is complete: dropping the state finishes
// the list file's queued work, then stops the watcher and its thread.
AppState::~AppState() = default;

void end_background_work(CommandContext& ctx) {
  // Taken out first, so that its thread is joined without the lock held.
  std::unique_ptr<FolderWatcher> watcher =
      ctx.state.folder_watcher.with([](auto& w) { return std::move(w); });
  watcher.reset();
  // The list's last change reaches its file, and the watchers retired there
  // end while what they refer to is still there.
  ctx.state.watched_folders_store->flush();
  ctx.runtime.stop();
}

}  // namespace qv
