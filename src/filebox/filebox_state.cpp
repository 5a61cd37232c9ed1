/*
 * Takes the watcher out of the shared state, destroys it, then flushes the store.
 */
#include "filebox/filebox_state.hpp"

namespace qv {

void end_file_box_work(FileBoxState& files) {
  std::unique_ptr<FolderWatcher> watcher =
      files.folder_watcher.with([](auto& w) { return std::move(w); });
  // Null when no watcher was set; reset then does nothing.
  watcher.reset();
  files.watched_folders_store->flush();
}

}  // namespace qv
