// The folder watcher: watches folders (with or without their sub-folders) on
// inotify, on a thread of its own, and announces new files to the page once
// they are complete (see new_file_detector.hpp).
//
// One watcher serves every watched folder. Folders may nest or repeat: a
// folder inside two watched trees is watched once and stays watched until
// neither covers it. In a recursive watch, sub-folders are registered on the
// watcher's thread, so watching a large tree returns at once; sub-folders
// that appear later are watched as they appear; unwatching a tree releases
// its kernel watches on that thread too. Folders past the watch limit (or
// once the system has no watch left) are not watched: one warning says how
// many.
//
// Changes that overflow the kernel's event queue are not lost: on the
// overflow (one warning each time) every watched folder is looked at again,
// on the watcher's thread and a batch of files per turn so that the queue is
// still read meanwhile, and the files whose status changed since shortly
// before the queue was last empty (never before their folder was watched)
// go to the detector as rescanned: announced once, under the same rules as a
// live arrival, unless they are the file already announced at that path.
// Sub-folders of a recursive watch found unwatched then are watched and
// looked at alike.
//
// The watcher must be dropped before the event sink and the runtime it was
// given. Dropping it stops its thread and closes its descriptors; settle
// checks already running on the runtime still finish.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "filebox/announced_files.hpp"
#include "filebox/watch_problems.hpp"
#include "service/service_context.hpp"

namespace qv {

struct FileBoxState;

// Paths of files the folder watcher is settling; shared with every watcher.
struct PendingPaths {
  std::mutex mutex;
  std::set<std::string> paths;
};

struct WatcherSettings {
  // How long a new file must stay untouched after it was closed (or moved in)
  // before it is announced.
  std::chrono::milliseconds settle_delay{500};
  // A path announced again within this window is ignored.
  std::chrono::milliseconds recent_window{1000};
  // At most this many folders are watched at once (each takes one of the
  // user's inotify watches); folders past it are counted, not watched.
  std::size_t max_watches = SIZE_MAX;
};

// The settings in use: the defaults, with the settle delay taken from
// QV_WATCHER_SETTLE_MS when that is set to a whole number of milliseconds,
// and at most nine tenths of the user's inotify watches
// (/proc/sys/fs/inotify/max_user_watches), so that other programs keep some.
WatcherSettings watcher_settings();

// Why a path could not be watched: the system's error number (ENOSPC at the
// watch limit, ELOOP for a link on the way) and the text said.
struct WatchRefused {
  int code = 0;
  std::string text;
};

class FolderWatcher {
 public:
  // create_folder_watcher: a watcher that watches nothing yet; what it
  // announces is recorded in `announced`. A watched path whose own folder
  // goes away is noted in `problems` ("The folder was moved or deleted"),
  // and `on_roots_lost` is then called on the watcher's thread, with none of
  // the watcher's locks held. Fails with "Failed to create watcher: {}".
  static std::expected<std::unique_ptr<FolderWatcher>, std::string> create(
      EventSink& events, Runtime& runtime, std::shared_ptr<PendingPaths> pending,
      std::shared_ptr<AnnouncedFiles> announced, WatcherSettings settings = watcher_settings(),
      std::shared_ptr<WatchProblems> problems = nullptr,
      std::function<void()> on_roots_lost = nullptr);

  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Watches a path (any kind of object; a folder's sub-folders too when
  // recursive), in place of an earlier watch of the same path, and clears its
  // problem. The path is opened without following a link at any step. Fails
  // with the system's description when the path itself cannot be watched.
  std::expected<void, WatchRefused> watch(const std::string& path, bool recursive);
  // Stops watching a path given to watch(): nothing more is announced under
  // it, settle checks under way included. Fails when it is not watched.
  std::expected<void, std::string> unwatch(const std::string& path);
  // Whether a path given to watch() is still watched: false once the object
  // it named has gone (deleted, moved away, or its file system unmounted)
  // or the path names another object. A watched folder that moves or goes
  // away stops being watched, with everything below it.
  bool is_watching(const std::string& path) const;

  // Number of folders watched, for tests and figures.
  std::size_t watch_count() const;

  struct Impl;

 private:
  explicit FolderWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// create_folder_watcher for a command or the start-up restore.
std::expected<std::unique_ptr<FolderWatcher>, std::string> create_folder_watcher(
    ServiceContext& ctx, FileBoxState& files);

}  // namespace qv
