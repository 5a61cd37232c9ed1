// The watched-folder list's slow work, off the window's thread: writing its
// file (a disk sync) and stopping a folder watcher that was dropped (a thread
// join). The commands answer at once and queue this work; one thread of the
// store's own does it in the order it was queued.
#pragma once

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model/watched_folder_records.hpp"

namespace qv {

class FolderWatcher;

class WatchedFoldersStore {
 public:
  // not_replaceable: set when start-up found a file that may not be
  // replaced (see load_watched_folders).
  explicit WatchedFoldersStore(std::optional<std::string> not_replaceable = std::nullopt);
  // Finishes the queued work, then stops the thread.
  ~WatchedFoldersStore();
  WatchedFoldersStore(const WatchedFoldersStore&) = delete;
  WatchedFoldersStore& operator=(const WatchedFoldersStore&) = delete;

  // Whether the list may change: fails, with the text a command answers,
  // while the file there can be neither read nor backed up. Each call looks
  // again, so moving the file away (or making room for its backup) ends it.
  std::expected<void, std::string> check_writable();

  // Queues a write of the list. Call it under the list's lock, so that the
  // lists are queued in the order they were made: a newer list replaces one
  // not yet written, and the file ends with the last one.
  void save(std::vector<WatchedFolder> folders);
  // Queues the end of a watcher that is no longer wanted.
  void retire(std::unique_ptr<FolderWatcher> watcher);
  // Queues the removal of writes that a crash cut short.
  void tidy();
  // Queues other work, to run in order with the rest.
  void post(std::function<void()> job);
  // Waits until the work queued so far is done.
  void flush();

 private:
  void run();
  void write_latest();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::optional<std::vector<WatchedFolder>> latest_;  // queued, not yet written
  std::optional<std::string> not_replaceable_;
  std::thread thread_;  // started by the first job
};

}  // namespace qv
