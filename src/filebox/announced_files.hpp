// What the folder watcher announced: for each path it told the page about,
// which file that was. A watched folder is a place that other programs fill
// (an unpacked archive, a synced or shared folder), so the upload of an
// announced path sends that same regular file or nothing: a name that now
// leads elsewhere (a symbolic link, a swapped parent folder, another file put
// in its place) does not choose what leaves the machine.
//
// A file is known by its device, its inode and the moment it was made (its
// birth time where the file system records one, else its last status change,
// to the nanosecond): a file deleted and made again may get the same inode
// number, never the same birth.
//
// Forgetting a path (an upload dealt with it, or the oldest went past the
// limit) only drops that check: every upload of a path inside a watched
// folder is still opened without following a link and must be a regular
// file with one name (see upload.cpp).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qv {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  // When the file was made (see above); zero for a folder, whose change time
  // moves with every entry added.
  std::int64_t made_seconds = 0;
  std::uint32_t made_nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A folder's identity: its device and inode.
inline FileIdentity folder_identity(const struct stat& st) {
  return {st.st_dev, st.st_ino, 0, 0};
}

// What an upload and the watcher look at in a file's status.
struct FileStatus {
  mode_t mode = 0;
  std::int64_t size = 0;
  std::uint32_t links = 0;  // how many names the file has
  std::int64_t modified_seconds = 0;
  std::uint32_t modified_nanoseconds = 0;
  FileIdentity identity;
};

// The status of `name` in the folder `dirfd` (flags as statx takes them:
// AT_SYMLINK_NOFOLLOW, or AT_EMPTY_PATH with "" for `dirfd` itself), or the
// system's error number.
std::optional<FileStatus> file_status_at(int dirfd, const char* name, int flags, int* error);

// Shared by the file box's state, every watcher and every upload.
class AnnouncedFiles {
 public:
  // At most this many paths are remembered; past it the oldest is forgotten
  // (its upload is then checked as any other path in a watched folder).
  static constexpr std::size_t kMaxPaths = 65'536;

  // Records the file a path is announced as, in place of an earlier one.
  void remember(const std::string& path, FileIdentity file);
  // The file a path was announced as, if it was.
  std::optional<FileIdentity> find(const std::string& path) const;
  // Forgets a path once its announced file was dealt with, unless it was
  // announced again meanwhile as another file.
  void forget(const std::string& path, FileIdentity file);

 private:
  struct Entry {
    FileIdentity file;
    std::uint64_t order;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> by_path_;
  std::map<std::uint64_t, std::string> by_order_;
  std::uint64_t next_ = 0;
};

}  // namespace qv
