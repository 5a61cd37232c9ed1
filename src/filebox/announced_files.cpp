#include "filebox/announced_files.hpp"

namespace qv {

void AnnouncedFiles::remember(const std::string& path, FileIdentity file) {
  std::lock_guard lock(mutex_);
  if (auto it = by_path_.find(path); it != by_path_.end()) {
    by_order_.erase(it->second.order);
    by_path_.erase(it);
  }
  if (by_path_.size() >= kMaxPaths) {
    auto oldest = by_order_.begin();
    by_path_.erase(oldest->second);
    by_order_.erase(oldest);
  }
  by_path_.emplace(path, Entry{file, next_});
  by_order_.emplace(next_++, path);
}

std::optional<FileIdentity> AnnouncedFiles::find(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return std::nullopt;
  return it->second.file;
}

void AnnouncedFiles::forget(const std::string& path, FileIdentity file) {
  std::lock_guard lock(mutex_);
  auto it = by_path_.find(path);
  if (it == by_path_.end() || it->second.file != file) return;
  by_order_.erase(it->second.order);
  by_path_.erase(it);
}

}  // namespace qv
