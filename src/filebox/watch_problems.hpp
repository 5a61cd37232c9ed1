// Why listed watched folders are not watched, by listed path: shared by the
// file box's state, the folder watcher and the watched-folder commands. A
// listed folder with no problem here is watched. The texts are said to the
// user as they stand.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qv {

inline constexpr char kFolderMovedOrDeleted[] = "The folder was moved or deleted";
inline constexpr char kFolderMissing[] = "The folder is missing";
inline constexpr char kFolderThroughLink[] = "The path now leads through a symbolic link";
// "Could not be watched: {reason}"
inline constexpr char kFolderNotWatchable[] = "Could not be watched: {}";

class WatchProblems {
 public:
  void set(const std::string& path, std::string problem) {
    std::lock_guard lock(mutex_);
    by_path_[path] = std::move(problem);
  }
  void clear(const std::string& path) {
    std::lock_guard lock(mutex_);
    by_path_.erase(path);
  }
  std::optional<std::string> find(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = by_path_.find(path);
    if (it == by_path_.end()) return std::nullopt;
    return it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> by_path_;
};

}  // namespace qv
