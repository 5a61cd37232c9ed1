// The file box's part of the one shared state (AppState, put together in
// src/commands): the watched folders, the one watcher that serves them, the
// paths it is settling, the files it announced and the list file's writer.
// Each has its own lock (the writer, the settling paths and the announced
// files their own inside); the list's and the watcher's are ranked in the
// one order of service/lock_ranks.hpp.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filebox/folder_watcher.hpp"
#include "filebox/watched_folders_store.hpp"
#include "model/watched_folder_records.hpp"
#include "service/guarded.hpp"
#include "service/lock_ranks.hpp"

namespace qv {

struct FileBoxState {
  // The watched-folder list as start-up read it, and why its file may not
  // be replaced, if that is so (see load_watched_folders).
  explicit FileBoxState(std::vector<WatchedFolder> initial_folders = {},
                        std::optional<std::string> folders_file_not_replaceable = std::nullopt)
      : watched_folders(kWatchedFoldersRank, std::move(initial_folders)),
        watched_folders_store(
            std::make_unique<WatchedFoldersStore>(std::move(folders_file_not_replaceable))) {}

  std::shared_ptr<PendingPaths> watcher_pending_paths = std::make_shared<PendingPaths>();
  // The files the watcher announced, which their uploads must send.
  std::shared_ptr<AnnouncedFiles> announced_files = std::make_shared<AnnouncedFiles>();
  // Why listed folders are not watched (see watch_problems.hpp).
  std::shared_ptr<WatchProblems> watch_problems = std::make_shared<WatchProblems>();
  Guarded<std::vector<WatchedFolder>> watched_folders;
  Guarded<std::unique_ptr<FolderWatcher>> folder_watcher{kFolderWatcherRank};
  // Writes the list's file and stops dropped watchers, off the window's
  // thread. Declared last, so that dropping the state finishes that work
  // first, then stops the watcher and its thread.
  std::unique_ptr<WatchedFoldersStore> watched_folders_store;
};

// Ends the file box's background work: the watcher first (it posts to the
// runtime and emits events), taken out so that its thread is joined without
// the lock held; then the list file's queued work (its last write, and the
// watchers retired there). Called while the runtime and the event sink the
// watcher was given are still there (see end_background_work).
void end_file_box_work(FileBoxState& files);

}  // namespace qv
