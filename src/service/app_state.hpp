// The one shared state object of the native side. Each part has its own lock;
// a part is locked only to copy, read or replace its value, never across a
// network wait. Where both are needed, watched_folders is locked before
// folder_watcher, and session_generation before auth_token, user_email or
// agent_unread (so that a sign-out cannot slip between a reply's check and its
// store); no other code holds two of these locks at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/watched_folder_records.hpp"
#include "service/guarded.hpp"

namespace qv {

class FolderWatcher;        // the folder watcher (filebox)
class WatchedFoldersStore;  // the list file's writer (filebox)

// Paths of files the folder watcher is settling; shared with every watcher.
struct PendingPaths {
  std::mutex mutex;
  std::set<std::string> paths;
};

inline constexpr LockRank kWatchedFoldersRank{30, "watched_folders"};
inline constexpr LockRank kFolderWatcherRank{31, "folder_watcher"};

struct AppState {
  // The watched-folder list as start-up read it, and why its file may not
  // be replaced, if that is so (see load_watched_folders).
  explicit AppState(std::vector<WatchedFolder> initial_folders = {},
                    std::optional<std::string> folders_file_not_replaceable = std::nullopt);
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  std::shared_ptr<PendingPaths> watcher_pending_paths = std::make_shared<PendingPaths>();
  // Lock ranks (checked: see guarded.hpp): a lock is taken only after those
  // of lower rank.
  Guarded<std::vector<WatchedFolder>> watched_folders{kWatchedFoldersRank};
  // The bearer credential. An empty string is a stored value; clearing the
  // session leaves none at all.
  Guarded<std::optional<std::string>> auth_token{LockRank{20, "auth_token"}};
  Guarded<std::optional<std::string>> user_email{LockRank{21, "user_email"}};
  Guarded<std::uint32_t> agent_unread{LockRank{22, "agent_unread"}};
  Guarded<std::unique_ptr<FolderWatcher>> folder_watcher;  // kFolderWatcherRank
  // Writes the list's file and stops dropped watchers, off the window's
  // thread; dropping the state finishes that work first.
  std::unique_ptr<WatchedFoldersStore> watched_folders_store;
  // Counts sign-outs. A sign-in request (and the inbox listing, for the unread
  // count) notes it before it sends and stores what it got only when no
  // sign-out happened in between.
  Guarded<std::uint64_t> session_generation{LockRank{10, "session_generation"}};
};

}  // namespace qv
