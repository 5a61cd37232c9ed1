#include "filebox/folder_watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "filebox/filebox_commands.hpp"
#include "filebox/filebox_state.hpp"
#include "filebox/new_file_detector.hpp"
#include "filebox/no_link_paths.hpp"
#include "filebox/unique_fd.hpp"
#include "service/text_rules.hpp"

namespace qv {

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO |
                                     IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

std::string join_path(const std::string& folder, std::string_view name) {
  if (!folder.empty() && folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

// Files looked at after an event-queue overflow that changed this long
// before the queue was last seen empty are taken too: the clock may be
// stepped.
constexpr std::int64_t kRescanMarginNs = 3'000'000'000;
// Files of one folder handed on per turn of the watcher's thread, so that it
// keeps reading the event queue while it looks again at a large folder.
constexpr std::size_t kFilesPerTurn = 256;

// The wall clock file times are kept in, in nanoseconds: read coarsely as
// the kernel reads it for them, so that a file changed after a reading never
// shows an earlier time.
std::int64_t wall_clock_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t timestamp_ns(const statx_timestamp& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Whether an entry of a folder may have arrived since `since`: its status
// changed since then (a file made, written or moved in), and it is not a
// file made before then whose content was written since (written in place,
// which a live event would not announce either).
bool changed_since(int dirfd, const std::string& name, std::int64_t since) {
  struct statx sx {};
  if (::statx(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return false;
  if (timestamp_ns(sx.stx_ctime) < since) return false;
  const bool born = (sx.stx_mask & STATX_BTIME) != 0;
  return !(born && timestamp_ns(sx.stx_btime) < since && timestamp_ns(sx.stx_mtime) >= since);
}

// The user's inotify watches less a tenth for other programs; no limit when
// the system does not say.
std::size_t default_max_watches() {
  std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
  long long budget = 0;
  if (!(in >> budget) || budget <= 0) return SIZE_MAX;
  return static_cast<std::size_t>(budget - budget / 10);
}

}  // namespace

WatcherSettings watcher_settings() {
  WatcherSettings settings;
  settings.max_watches = default_max_watches();
  if (const char* raw = std::getenv("QV_WATCHER_SETTLE_MS")) {
    char* end = nullptr;
    long ms = std::strtol(raw, &end, 10);
    if (end != raw && *end == '\0' && ms >= 0 && ms <= 60'000)
      settings.settle_delay = std::chrono::milliseconds(ms);
  }
  return settings;
}

struct FolderWatcher::Impl {
  struct Folder {
    FileIdentity id;  // the folder the kernel watch is on
    // Its name under each watched path whose tree holds it: files are
    // announced under one of them, and unwatching a path drops its name.
    std::map<std::string, std::string> names;  // by watched path
    const std::string& path() const { return names.begin()->second; }
  };
  // A folder whose sub-folders are still to be registered for a root; files
  // already in it are announced when `announce_files` is set. A folder past
  // the watch limit is walked only to count the folders not watched.
  //
  // After an event-queue overflow every watched folder is looked at again
  // (`changed_since` set): its files changed since then are handed on as
  // rescanned, and sub-folders it has that are not watched yet are
  // registered and looked at alike when `subfolders` is set. The files of a
  // folder listed are handed on a batch per turn, from `next_file` on.
  struct Walk {
    std::string root;
    std::string folder;
    FileIdentity folder_id;
    bool announce_files;
    bool count_only = false;
    std::optional<std::int64_t> changed_since;
    bool subfolders = true;
    bool listed = false;
    std::vector<std::string> files;
    std::size_t next_file = 0;
  };

  Impl(std::size_t max_watches, std::shared_ptr<WatchProblems> problems,
       std::function<void()> on_roots_lost)
      : max_watches(max_watches),
        problems(std::move(problems)),
        on_roots_lost(std::move(on_roots_lost)) {}

  const std::size_t max_watches;
  const std::shared_ptr<WatchProblems> problems;  // may be none
  const std::function<void()> on_roots_lost;      // may be none
  UniqueFd inotify;
  UniqueFd wake;
  std::shared_ptr<NewFileDetector> detector;
  std::thread thread;

  mutable std::mutex mutex;  // everything below; never held while calling the detector
  bool stopping = false;
  struct Root {
    bool recursive = false;
    int wd = -1;                // the kernel watch of the path itself; -1 once that is gone
    std::int64_t since_ns = 0;  // when it was watched, on the wall clock
  };
  std::map<std::string, Root> roots;                   // by watched path
  std::map<int, Folder> folders;                       // by watch descriptor
  std::map<std::pair<dev_t, ino_t>, int> by_identity;  // the same folders
  std::deque<Walk> walks;
  // Kernel watches no longer wanted, removed on the watcher's thread in
  // batches so that unwatching a large tree does not hold the caller.
  std::set<int> retired;
  // Folders left unwatched for want of a watch, not yet reported; and
  // whether that was reported since the last watch or unwatch.
  std::size_t not_watched = 0;
  bool limit_reported = false;

  // The watcher's thread only: when the event queue was last found empty (on
  // the wall clock, read before the read that found it so). Events lost to
  // an overflow all came after it.
  std::int64_t queue_empty_ns = wall_clock_ns();

  void wake_thread() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake.get(), &one, sizeof one);
  }

  static std::pair<dev_t, ino_t> key(FileIdentity id) { return {id.device, id.inode}; }

  // Adds a kernel watch for a folder in root's tree. Caller holds the mutex.
  // ENOSPC when the limit is reached. The watched path itself is opened
  // without following a link at any step (ELOOP): a folder replaced by a
  // link is not watched through it. A folder inside the tree is watched only
  // when it is a folder, never through a link (ELOOP, ENOTDIR). The watch is
  // put on the object opened, so the identity kept is that of the folder
  // watched even when its name is swapped meanwhile.
  std::expected<int, int> add_locked(const std::string& root, const std::string& path) {
    if (folders.size() >= max_watches) return std::unexpected(ENOSPC);
    UniqueFd object;
    if (path == root) {
      auto opened = open_without_links(path, O_PATH);
      if (!opened) return std::unexpected(opened.error());
      object = std::move(*opened);
    } else {
      object.reset(::open(path.c_str(), O_PATH | O_CLOEXEC | O_DIRECTORY | O_NOFOLLOW));
    }
    struct stat st {};
    if (!object || ::fstat(object.get(), &st) != 0) return std::unexpected(errno);
    std::string opened = fmt::format("/proc/self/fd/{}", object.get());
    int wd = ::inotify_add_watch(inotify.get(), opened.c_str(), kWatchMask);
    if (wd < 0 && errno == ENOENT) {
      // No /proc: the path, at the cost of a swap between open and watch.
      wd = ::inotify_add_watch(inotify.get(), path.c_str(), kWatchMask);
    }
    if (wd < 0) return std::unexpected(errno);
    retired.erase(wd);  // watched again before its removal came round
    Folder& folder = folders[wd];
    folder.names[root] = path;
    folder.id = folder_identity(st);
    by_identity[key(folder.id)] = wd;
    return wd;
  }

  bool recursive_locked(const Folder& folder) const {
    for (const auto& [root, name] : folder.names) {
      auto it = roots.find(root);
      if (it != roots.end() && it->second.recursive) return true;
    }
    return false;
  }

  // A folder of root's tree that could not be watched: the limit is counted
  // (with the folders below it), any other failure told at once.
  void not_watched_locked(const std::string& root, std::string path, int err) {
    if (err == ELOOP || err == ENOTDIR || err == ENOENT) return;  // no folder (any more)
    if (err != ENOSPC) {
      spdlog::warn("[folder-watcher] notify error: cannot watch {}: {}", path,
                   os_error_text_with_code(err));
      return;
    }
    ++not_watched;
    walks.push_back({root, std::move(path), {}, false, true});
  }

  // One warning for the folders left unwatched, once their count is known.
  void report_not_watched_locked() {
    if (not_watched == 0 || !walks.empty()) return;
    if (!limit_reported) {
      spdlog::warn("[folder-watcher] watch limit reached: {} folders are not watched ({} are)",
                   not_watched, folders.size());
      limit_reported = true;
    }
    not_watched = 0;
  }

  void forget_root_locked(const std::string& root) {
    roots.erase(root);
    limit_reported = false;
    for (auto it = folders.begin(); it != folders.end();) {
      it->second.names.erase(root);
      if (it->second.names.empty()) {
        retired.insert(it->first);
        drop_identity_locked(it->first, it->second.id);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(walks, [&](const Walk& w) { return w.root == root; });
    if (!retired.empty()) wake_thread();
  }

  void drop_identity_locked(int wd, FileIdentity id) {
    auto it = by_identity.find(key(id));
    if (it != by_identity.end() && it->second == wd) by_identity.erase(it);
  }

  // Whether a folder is watched, by the name a file's path gives it and the
  // identity it was watched with.
  bool still_named(const std::string& folder_path, FileIdentity id) {
    std::lock_guard lock(mutex);
    auto it = by_identity.find(key(id));
    if (it == by_identity.end()) return false;
    auto folder = folders.find(it->second);
    if (folder == folders.end()) return false;
    for (const auto& [root, name] : folder->second.names)
      if (name == folder_path) return true;
    return false;
  }

  // Watched paths whose own folder went away (deleted, moved, its file
  // system unmounted): their trees are let go (files in a moved folder would
  // be announced under names that now lead elsewhere), they no longer count
  // as watched, and why is noted. Caller holds the mutex.
  void lose_roots_locked(int wd, std::vector<std::string>& lost) {
    std::vector<std::string> gone;
    for (const auto& [root, state] : roots)
      if (state.wd == wd) gone.push_back(root);
    for (const auto& root : gone) {
      forget_root_locked(root);
      if (problems) problems->set(root, kFolderMovedOrDeleted);
      lost.push_back(root);
    }
  }

  // Removes up to a batch of retired watches; true when some remain.
  bool remove_retired() {
    std::lock_guard lock(mutex);
    for (int n = 0; n < 512 && !retired.empty(); ++n) {
      ::inotify_rm_watch(inotify.get(), *retired.begin());
      retired.erase(retired.begin());
    }
    return !retired.empty();
  }

  // Registers the sub-folders of one folder (and queues theirs); files found
  // go to the detector when asked, a batch per turn.
  void run_walk(Walk walk) {
    if (!walk.listed && !list_walk(walk)) return;
    const FileChange found = walk.changed_since ? FileChange::kRescanned : FileChange::kFound;
    const FileIdentity folder_id = walk.folder_id;
    std::vector<std::string> batch;
    {
      std::lock_guard lock(mutex);
      if (!roots.contains(walk.root)) return;
      const std::size_t n = std::min(walk.files.size() - walk.next_file, kFilesPerTurn);
      auto first = walk.files.begin() + static_cast<std::ptrdiff_t>(walk.next_file);
      batch.assign(std::make_move_iterator(first),
                   std::make_move_iterator(first + static_cast<std::ptrdiff_t>(n)));
      walk.next_file += n;
      if (walk.next_file < walk.files.size()) walks.push_front(std::move(walk));
    }
    for (const auto& file : batch) detector->on_change(found, file, folder_id);
  }

  // Lists a walk's folder: its sub-folders registered (and queued), the files
  // to hand on kept in the walk. False when nothing is left to do.
  bool list_walk(Walk& walk) {
    walk.listed = true;
    UniqueFd dirfd(::open(walk.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!dirfd) return false;
    // A folder looked at again must still be the one watched.
    struct stat dir_st {};
    if (walk.changed_since &&
        (::fstat(dirfd.get(), &dir_st) != 0 || folder_identity(dir_st) != walk.folder_id))
      return false;
    DIR* dir = ::fdopendir(dirfd.get());
    if (!dir) return false;
    dirfd.release();
    std::vector<std::string> subfolders;
    while (dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string path = join_path(walk.folder, name);
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      // Links to folders are not followed: they could lead in a circle.
      if (type == DT_DIR) {
        if (walk.subfolders) subfolders.push_back(std::move(path));
      } else if (walk.changed_since) {
        if (changed_since(::dirfd(dir), entry->d_name, *walk.changed_since))
          walk.files.push_back(std::move(path));
      } else if (walk.announce_files) {
        walk.files.push_back(std::move(path));
      }
    }
    ::closedir(dir);
    std::lock_guard lock(mutex);
    if (!roots.contains(walk.root)) return false;
    for (auto& sub : subfolders) {
      if (walk.count_only) {
        not_watched_locked(walk.root, std::move(sub), ENOSPC);
        continue;
      }
      // Looking again, a folder watched already is looked at on its own.
      const bool known = walk.changed_since && watched_locked(sub);
      auto added = add_locked(walk.root, sub);
      if (!added) {
        not_watched_locked(walk.root, std::move(sub), added.error());
        continue;
      }
      if (known) continue;
      Walk next{walk.root, std::move(sub), folders.at(*added).id, walk.announce_files};
      next.changed_since = walk.changed_since;
      walks.push_back(std::move(next));
    }
    return !walk.count_only;
  }

  // Whether a folder's path names a folder watched already. Caller holds
  // the mutex.
  bool watched_locked(const std::string& path) const {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && by_identity.contains(key(folder_identity(st)));
  }

  // The event queue overflowed: changes were lost. Every folder watched is
  // looked at again for the files changed since the queue was last empty
  // (the folder's watch, if later), a batch at a time among the events
  // that come meanwhile; a look under way starts again from the earlier
  // moment of the two.
  void rescan_after_overflow() {
    std::lock_guard lock(mutex);
    std::int64_t since = queue_empty_ns - kRescanMarginNs;
    for (const auto& walk : walks)
      if (walk.changed_since) since = std::min(since, *walk.changed_since);
    std::erase_if(walks, [](const Walk& w) { return w.changed_since.has_value(); });
    for (const auto& [wd, folder] : folders) {
      std::int64_t watched_since = INT64_MAX;
      for (const auto& [root, name] : folder.names)
        watched_since = std::min(watched_since, roots.at(root).since_ns);
      // Under a recursive watch when it has one, which the sub-folders found
      // are registered for.
      auto by = std::ranges::find_if(
          folder.names, [&](const auto& entry) { return roots.at(entry.first).recursive; });
      if (by == folder.names.end()) by = folder.names.begin();
      Walk walk{by->first, by->second, folder.id, false};
      walk.changed_since = std::max(since, watched_since);
      walk.subfolders = roots.at(by->first).recursive;
      walks.push_back(std::move(walk));
    }
    spdlog::warn(
        "[folder-watcher] notify error: event queue overflow; looking again at {} watched "
        "folders for files that arrived meanwhile",
        folders.size());
  }

  // One event; the watched paths it ends are added to `lost`.
  void handle_event(const inotify_event& event, std::vector<std::string>& lost) {
    if (event.mask & IN_Q_OVERFLOW) {
      rescan_after_overflow();
      return;
    }
    std::string path;
    FileIdentity folder_id;
    {
      std::lock_guard lock(mutex);
      auto it = folders.find(event.wd);
      if (it == folders.end()) return;
      if (event.mask & IN_IGNORED) {
        // The object itself is gone (deleted, or its file system unmounted):
        // a watched path that named it is no longer watched, and watching
        // it again adds a new watch.
        lose_roots_locked(event.wd, lost);
        it = folders.find(event.wd);
        if (it != folders.end()) {
          drop_identity_locked(it->first, it->second.id);
          folders.erase(it);
        }
        return;
      }
      if (event.len == 0) {
        // The watched object itself, moved away or deleted: watching the
        // path again watches what is there then.
        if (event.mask & (IN_MOVE_SELF | IN_DELETE_SELF)) lose_roots_locked(event.wd, lost);
        return;
      }
      folder_id = it->second.id;
      path = join_path(it->second.path(), event.name);
      if (event.mask & IN_ISDIR) {
        bool arrived = event.mask & (IN_CREATE | IN_MOVED_TO);
        if (!arrived || !recursive_locked(it->second)) return;
        // A new sub-folder of a recursive watch: watched at once, its
        // content registered (and, for a folder just made, the files that
        // got in before the watch announced).
        auto names = it->second.names;
        for (const auto& [root, name] : names) {
          if (!roots.at(root).recursive) continue;
          const std::string sub = join_path(name, event.name);
          if (auto added = add_locked(root, sub); added) {
            walks.push_back(
                {root, sub, folders.at(*added).id, static_cast<bool>(event.mask & IN_CREATE)});
          } else {
            not_watched_locked(root, sub, added.error());
          }
        }
        return;
      }
    }
    auto change = [&](FileChange kind) { detector->on_change(kind, path, folder_id); };
    if (event.mask & IN_CREATE) change(FileChange::kCreated);
    if (event.mask & IN_MODIFY) change(FileChange::kModified);
    if (event.mask & IN_CLOSE_WRITE) change(FileChange::kClosedWrite);
    if (event.mask & IN_MOVED_TO) change(FileChange::kMovedIn);
    if (event.mask & (IN_DELETE | IN_MOVED_FROM)) change(FileChange::kGone);
  }

  void read_events() {
    alignas(inotify_event) char buffer[64 * 1024];
    std::vector<std::string> lost;
    for (;;) {
      const std::int64_t before = wall_clock_ns();
      ssize_t n = ::read(inotify.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) queue_empty_ns = before;
      if (n <= 0) break;  // drained (non-blocking) or failed
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        handle_event(*event, lost);
        p += sizeof(inotify_event) + event->len;
      }
    }
    if (!lost.empty() && on_roots_lost) on_roots_lost();
  }

  // The watcher's thread: events and queued walks, one at a time, until
  // the watcher is dropped.
  void run() {
    for (;;) {
      pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      bool more_walks;
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        more_walks = !walks.empty() || !retired.empty();
      }
      int ready = ::poll(fds, 2, more_walks ? 0 : -1);
      if (ready < 0 && errno != EINTR) {
        spdlog::warn("[folder-watcher] notify error: {}", os_error_text_with_code(errno));
        return;
      }
      if (fds[1].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] auto n = ::read(wake.get(), &count, sizeof count);
      }
      if (fds[0].revents & POLLIN) read_events();
      remove_retired();
      std::optional<Walk> walk;
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        if (!walks.empty()) {
          walk = std::move(walks.front());
          walks.pop_front();
        }
      }
      if (walk) run_walk(std::move(*walk));
      std::lock_guard lock(mutex);
      report_not_watched_locked();
    }
  }
};

FolderWatcher::FolderWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<FolderWatcher>, std::string> FolderWatcher::create(
    EventSink& events, Runtime& runtime, std::shared_ptr<PendingPaths> pending,
    std::shared_ptr<AnnouncedFiles> announced, WatcherSettings settings,
    std::shared_ptr<WatchProblems> problems, std::function<void()> on_roots_lost) {
  auto failed = [](const std::string& why) {
    return std::unexpected("Failed to create watcher: " + why);
  };
  auto impl =
      std::make_unique<Impl>(settings.max_watches, std::move(problems), std::move(on_roots_lost));
  impl->inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (impl->inotify.get() < 0) return failed(os_error_text_with_code(errno));
  impl->wake.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (impl->wake.get() < 0) return failed(os_error_text_with_code(errno));
  impl->detector = std::make_shared<NewFileDetector>(events, runtime, std::move(pending),
                                                     std::move(announced), settings);
  impl->detector->set_watch_check([raw = impl.get()](const std::string& folder, FileIdentity id) {
    return raw->still_named(folder, id);
  });
  try {
    impl->thread = std::thread([raw = impl.get()] { raw->run(); });
  } catch (const std::system_error& ex) {
    return failed(ex.what());
  }
  return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(impl)));
}

FolderWatcher::~FolderWatcher() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake_thread();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->detector->close();
}

std::expected<void, WatchRefused> FolderWatcher::watch(const std::string& path, bool recursive) {
  std::lock_guard lock(impl_->mutex);
  // Watched anew, with the flag now asked for: what the earlier watch still
  // held of its tree is let go.
  if (impl_->roots.contains(path)) impl_->forget_root_locked(path);
  auto added = impl_->add_locked(path, path);
  if (!added && added.error() == ENOSPC) {
    return std::unexpected(WatchRefused{
        ENOSPC,
        fmt::format("watch limit reached ({} folders are watched)", impl_->folders.size())});
  }
  if (!added) {
    return std::unexpected(WatchRefused{added.error(), os_error_text_with_code(added.error())});
  }
  const FileIdentity id = impl_->folders.at(*added).id;
  impl_->roots[path] = {recursive, *added, wall_clock_ns()};
  if (impl_->problems) impl_->problems->clear(path);
  impl_->limit_reported = false;  // a tree of its own: its own warning
  if (recursive) {
    impl_->walks.push_back({path, path, id, false});
    impl_->wake_thread();
  }
  return {};
}

std::expected<void, std::string> FolderWatcher::unwatch(const std::string& path) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->roots.contains(path)) return std::unexpected(fmt::format("{} is not watched", path));
  impl_->forget_root_locked(path);
  return {};
}

bool FolderWatcher::is_watching(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->roots.find(path);
  if (it == impl_->roots.end() || it->second.wd < 0) return false;
  // The path must still name the object watched: a folder renamed away takes
  // its watch along, and one deleted may be made again (with its inode
  // number), before the watcher's thread hears of it. The kernel knows: it
  // answers the watch it has on the object the path names now, or makes one.
  int wd = ::inotify_add_watch(impl_->inotify.get(), path.c_str(), kWatchMask);
  if (wd == it->second.wd) return true;
  if (wd >= 0 && !impl_->folders.contains(wd)) ::inotify_rm_watch(impl_->inotify.get(), wd);
  return false;
}

std::size_t FolderWatcher::watch_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->folders.size();
}

std::expected<std::unique_ptr<FolderWatcher>, std::string> create_folder_watcher(
    ServiceContext& ctx, FileBoxState& files) {
  return FolderWatcher::create(
      ctx.events, ctx.runtime, files.watcher_pending_paths, files.announced_files,
      watcher_settings(), files.watch_problems,
      [&events = ctx.events, &files] { emit_watched_folder_states(events, files); });
}

}  // namespace qv
