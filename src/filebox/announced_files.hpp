// What the folder watcher announced: for each path it told the page about,
// which file that was (device and inode). A watched folder is a place that
// other programs fill (an unpacked archive, a synced or shared folder), so the
// upload of an announced path sends that same regular file or nothing: a name
// that now leads elsewhere (a symbolic link, a swapped parent folder, another
// file put in its place) does not choose what leaves the machine.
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
  bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity identity_of(const struct stat& st) {
  return {st.st_dev, st.st_ino};
}

// Shared by the file box's state, every watcher and every upload.
class AnnouncedFiles {
 public:
  // At most this many paths are remembered; past it the oldest is forgotten
  // (its upload then follows the path as one the user named).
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
