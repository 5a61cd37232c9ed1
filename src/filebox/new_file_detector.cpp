#include "filebox/new_file_detector.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <optional>
#include <string_view>

#include <glib.h>
#include <spdlog/spdlog.h>

#include "filebox/unique_fd.hpp"
#include "model/json.hpp"
#include "service/glib_ptr.hpp"

namespace qv {

namespace {

constexpr std::array<std::string_view, 7> kIgnoredTempSuffixes = {
    ".tmp", ".crdownload", ".part", ".partial", ".download", ".swp", ".swx"};

// An entry of a file that was created but never closed after writing (a link,
// say) is forgotten after this long without a change.
constexpr auto kForgetIdle = std::chrono::hours(1);

std::string final_component(const std::string& path) {
  auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) return {};
  return name;
}

// The status of a watched folder's entry itself (a link not followed),
// provided the path's folder is still the one watched: a folder renamed away
// and replaced by a link must not make the name lead elsewhere.
std::optional<FileStatus> entry_status(const std::string& path, FileIdentity folder) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return std::nullopt;
  std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  UniqueFd dir(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!dir || ::fstat(dir.get(), &st) != 0 || folder_identity(st) != folder) return std::nullopt;
  return file_status_at(dir.get(), path.c_str() + slash + 1, AT_SYMLINK_NOFOLLOW, nullptr);
}

// Only a regular file with one name is announced: a second name (a hard
// link) can give a watched folder any file of the user's, and a symbolic
// link any path.
bool announceable(const std::optional<FileStatus>& st) {
  return st && S_ISREG(st->mode) && st->links == 1;
}

bool has_ignored_suffix(const std::string& name) {
  GCharPtr lower(g_utf8_strdown(name.data(), static_cast<gssize>(name.size())));
  std::string_view text(lower.get());
  bool ignored = false;
  for (auto suffix : kIgnoredTempSuffixes) ignored = ignored || text.ends_with(suffix);
  return ignored;
}

}  // namespace

void prune_recent_file_events(std::map<std::string, std::chrono::steady_clock::time_point>& recent,
                              std::chrono::steady_clock::time_point now,
                              std::chrono::milliseconds window) {
  std::erase_if(recent, [&](const auto& entry) {
    auto age =
        now > entry.second ? now - entry.second : std::chrono::steady_clock::duration::zero();
    return age >= window;
  });
}

std::string detected_file_name(const std::string& path) {
  std::string name = final_component(path);
  return name.empty() ? "file" : name;
}

NewFileDetector::NewFileDetector(EventSink& events, Runtime& runtime,
                                 std::shared_ptr<PendingPaths> pending,
                                 std::shared_ptr<AnnouncedFiles> announced,
                                 WatcherSettings settings)
    : events_(events),
      runtime_(runtime),
      pending_(std::move(pending)),
      announced_(std::move(announced)),
      settings_(settings) {}

void NewFileDetector::on_change(FileChange change, const std::string& path, FileIdentity folder) {
  const auto now = Clock::now();
  bool complete = false;
  {
    std::lock_guard lock(activity_mutex_);
    switch (change) {
      case FileChange::kCreated: {
        std::erase_if(activity_,
                      [&](const auto& entry) { return now - entry.second.last > kForgetIdle; });
        // A symbolic link, or a second name of a file, is never announced.
        struct stat st {};
        bool present = ::lstat(path.c_str(), &st) == 0;
        if (present && (S_ISLNK(st.st_mode) || st.st_nlink > 1)) break;
        activity_[path] = {now, true};
        break;
      }
      case FileChange::kModified:
        if (auto it = activity_.find(path); it != activity_.end()) it->second = {now, true};
        break;
      case FileChange::kClosedWrite:
        if (auto it = activity_.find(path); it != activity_.end()) {
          it->second = {now, false};
          complete = true;
        }
        break;
      case FileChange::kMovedIn:
        activity_[path] = {now, false};
        complete = true;
        break;
      case FileChange::kFound:
        activity_.try_emplace(path, Activity{now, false});
        complete = true;
        break;
      case FileChange::kRescanned:
        // Noted only once it is taken (see consider()).
        complete = true;
        break;
      case FileChange::kGone:
        activity_.erase(path);
        break;
    }
  }
  if (complete)
    consider(path, folder, change == FileChange::kRescanned ? Source::kRescan : Source::kLive);
}

bool NewFileDetector::first_within_window(const std::string& path, Clock::time_point now) {
  std::lock_guard lock(recent_mutex_);
  prune_recent_file_events(recent_file_events_, now, settings_.recent_window);
  return recent_file_events_.try_emplace(path, now).second;
}

bool NewFileDetector::already_announced(const std::string& path, const FileStatus& st) const {
  auto known = announced_->find(path);
  return known && *known == st.identity;
}

void NewFileDetector::consider(const std::string& path, FileIdentity folder, Source source) {
  auto st = entry_status(path, folder);
  if (!announceable(st)) return;
  if (source == Source::kRescan && already_announced(path, *st)) return;
  std::string name = final_component(path);
  if (!name.empty() && name.front() == '.') return;
  if (has_ignored_suffix(name)) return;
  if (!first_within_window(path, Clock::now())) return;
  {
    std::lock_guard lock(pending_->mutex);
    if (!pending_->paths.insert(path).second) return;
  }
  if (source == Source::kRescan) {
    // Its close may have been among the events lost: it is complete once
    // quiet, and writes heard from now on start the wait again.
    std::lock_guard lock(activity_mutex_);
    activity_[path] = {Clock::now(), false};
  }
  spdlog::info("[folder-watcher] detected new file: {}", path);
  schedule_settle(path, detected_file_name(path), folder, source, settings_.settle_delay);
}

void NewFileDetector::schedule_settle(const std::string& path, const std::string& filename,
                                      FileIdentity folder, Source source,
                                      std::chrono::milliseconds delay) {
  runtime_.post_after(delay, [self = shared_from_this(), path, filename, folder, source] {
    self->settle(path, filename, folder, source);
  });
}

// announce_detected_file: once the file has been quiet for the settle delay,
// announce it unless it is gone, empty or no longer a regular file.
void NewFileDetector::settle(const std::string& path, const std::string& filename,
                             FileIdentity folder, Source source) {
  bool drop = false;
  {
    std::lock_guard lock(activity_mutex_);
    auto it = activity_.find(path);
    if (it != activity_.end()) {
      auto quiet =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - it->second.last);
      bool still_written = it->second.writing || quiet < settings_.settle_delay;
      if (still_written && !closed_) {
        auto wait = it->second.writing ? settings_.settle_delay : settings_.settle_delay - quiet;
        schedule_settle(path, filename, folder, source, wait);
        return;
      }
      // Without a watcher no close will come: a file still being written
      // is not announced.
      drop = it->second.writing;
      activity_.erase(it);
    }
  }
  auto st = entry_status(path, folder);
  {
    std::lock_guard lock(pending_->mutex);
    pending_->paths.erase(path);
  }
  if (drop || !announceable(st) || st->size <= 0) return;
  // The live events may have announced it while this check waited.
  if (source == Source::kRescan && already_announced(path, *st)) return;
  // Unwatched under this name meanwhile (or the watcher is gone): nothing
  // more is announced under it.
  {
    std::lock_guard lock(watch_check_mutex_);
    if (!still_watched_ || !still_watched_(path.substr(0, path.rfind('/')), folder)) return;
  }
  announced_->remember(path, st->identity);
  Document payload = Document::object();
  payload["filename"] = filename;
  payload["path"] = path;
  events_.emit(kFileDetectedEvent, write_json(payload));
}

}  // namespace qv
