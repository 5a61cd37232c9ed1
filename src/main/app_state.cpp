#include "main/app_state.hpp"

#include "filebox/folder_watcher.hpp"
#include "main/command_context.hpp"

namespace qv {

AppState::AppState(std::vector<WatchedFolder> initial_folders)
    : watched_folders(std::move(initial_folders)) {}

// Defined here, where FolderWatcher is complete: dropping the state stops the
// watcher and its thread.
AppState::~AppState() = default;

void end_background_work(CommandContext& ctx) {
  // Taken out first, so that its thread is joined without the lock held.
  std::unique_ptr<FolderWatcher> watcher =
      ctx.state.folder_watcher.with([](auto& w) { return std::move(w); });
  watcher.reset();
  ctx.runtime.stop();
}

}  // namespace qv
