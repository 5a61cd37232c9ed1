/*
 * Reads a file's status with an identity that outlasts reuse of its inode number, and keeps a
 * bounded record of which identity each path had. Two maps under one mutex mirror each other:
 * by_path_ answers lookups and by_order_ yields the oldest entry. Every change must touch both.
 */
#include "filebox/announced_files.hpp"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>

namespace qv {

std::optional<FileStatus> file_status_at(int dirfd, const char* name, int flags, int* error) {
  struct statx sx {};
  if (::statx(dirfd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    if (error) *error = errno;
    return std::nullopt;
  }
  FileStatus st;
  st.mode = sx.stx_mode;
  st.size = static_cast<std::int64_t>(sx.stx_size);
  st.links = sx.stx_nlink;
  st.modified_seconds = sx.stx_mtime.tv_sec;
  st.modified_nanoseconds = sx.stx_mtime.tv_nsec;
  // The mask tells whether the file system supplied a birth time; an unsupplied one must not be
  // taken for a real moment.
  const bool born = (sx.stx_mask & STATX_BTIME) != 0;
  const statx_timestamp made = born ? sx.stx_btime : sx.stx_ctime;
  st.identity = {makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino, made.tv_sec,
                 made.tv_nsec};
  return st;
}

void AnnouncedFiles::remember(const std::string& path, FileIdentity file) {
  std::lock_guard lock(mutex_);
  if (auto it = by_path_.find(path); it != by_path_.end()) {
    by_order_.erase(it->second.order);
    by_path_.erase(it);
  }
  // A path announced again was erased above, so at the limit it evicts no other path and becomes
  // the newest.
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
