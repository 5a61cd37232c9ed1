// Turns file changes in watched folders into one announcement per new file:
// the event "folder-watcher-file-detected" {filename, path}.
//
// A file is a candidate once it is complete: a file created in a watched
// folder when it is closed after writing, a file moved in at once. Hidden
// names, temporary names (.tmp, .crdownload, .part, ...), paths seen within
// the recent window and paths already settling are dropped. A candidate is
// announced on the runtime once it has stayed untouched for the settle delay
// (writes meanwhile start the wait again) and is not empty. A file written in
// place that was not created while watched is never announced.
//
// Only a regular file with one name is announced, looked at where it lies: a
// symbolic link is not (whatever it points to, and also when a file is
// swapped for one before it settles), nor a file with a second name (a hard
// link), nor a file whose folder's name now leads to another folder than the
// one watched, nor a file whose folder is no longer watched under that name
// when it settles (or whose watcher is gone). The file announced is recorded
// in AnnouncedFiles before the page hears of it; a file found by looking
// again after lost events is not announced when it is the file recorded.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "filebox/folder_watcher.hpp"
#include "service/platform.hpp"
#include "service/runtime.hpp"

namespace qv {

inline constexpr char kFileDetectedEvent[] = "folder-watcher-file-detected";

enum class FileChange {
  kCreated,      // a new name appeared, not yet written to its end
  kModified,     // written to
  kClosedWrite,  // closed after writing
  kMovedIn,      // received a new name (complete)
  kFound,        // present in a folder that just appeared
  // Found by looking again after the kernel's event queue overflowed: it
  // changed since the events were lost, so whether it was closed is not
  // known. Taken once it has stayed untouched for the settle delay, unless
  // it is the file already announced at that path.
  kRescanned,
  kGone,  // removed or moved away
};

class NewFileDetector : public std::enable_shared_from_this<NewFileDetector> {
 public:
  NewFileDetector(EventSink& events, Runtime& runtime, std::shared_ptr<PendingPaths> pending,
                  std::shared_ptr<AnnouncedFiles> announced, WatcherSettings settings);

  // Called on the watcher's thread for every change of a file (never a
  // folder) with its full path and the folder the kernel watched it in.
  void on_change(FileChange change, const std::string& path, FileIdentity folder);
  // Whether a folder, by the name a file's path gives it and the identity it
  // was watched with, is still watched under that name. Called at the end of
  // a settle check, never while the watcher holds its own lock.
  using WatchCheck = std::function<bool(const std::string& folder, FileIdentity id)>;
  void set_watch_check(WatchCheck check) {
    std::lock_guard lock(watch_check_mutex_);
    still_watched_ = std::move(check);
  }
  // The watcher is gone: settle checks still running finish without waiting
  // for more changes, and announce nothing.
  void close() {
    closed_ = true;
    std::lock_guard lock(watch_check_mutex_);
    still_watched_ = nullptr;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Activity {
    Clock::time_point last;
    bool writing = false;
  };

  // Where a candidate came from: a rescanned file may be one the live
  // events already announced.
  enum class Source { kLive, kRescan };

  void consider(const std::string& path, FileIdentity folder, Source source);
  bool first_within_window(const std::string& path, Clock::time_point now);
  bool already_announced(const std::string& path, const FileStatus& st) const;
  void schedule_settle(const std::string& path, const std::string& filename, FileIdentity folder,
                       Source source, std::chrono::milliseconds delay);
  void settle(const std::string& path, const std::string& filename, FileIdentity folder,
              Source source);

  EventSink& events_;
  Runtime& runtime_;
  std::shared_ptr<PendingPaths> pending_;
  std::shared_ptr<AnnouncedFiles> announced_;
  const WatcherSettings settings_;
  std::atomic<bool> closed_{false};

  std::mutex activity_mutex_;
  std::map<std::string, Activity> activity_;  // files created and not yet announced

  std::mutex watch_check_mutex_;  // held while the check runs, so close() waits for it
  WatchCheck still_watched_;

  std::mutex recent_mutex_;
  std::map<std::string, Clock::time_point> recent_file_events_;
};

// Drops entries that are `window` old or older.
void prune_recent_file_events(std::map<std::string, std::chrono::steady_clock::time_point>& recent,
                              std::chrono::steady_clock::time_point now,
                              std::chrono::milliseconds window);

// The final path component, or "file" when there is none or it is not valid
// UTF-8.
std::string detected_file_name(const std::string& path);

}  // namespace qv
