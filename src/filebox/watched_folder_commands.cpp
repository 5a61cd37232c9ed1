// watch_folder, unwatch_folder, get_watched_folders: the list of watched
// folders, the one watcher that serves them, and the file that keeps the
// list. They lock watched_folders before folder_watcher (the order of
// service/lock_ranks.hpp). The commands answer at once: the file's write and
// a dropped watcher's end are queued on the list's store.
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "filebox/filebox_commands.hpp"
#include "filebox/folder_watcher.hpp"
#include "filebox/path_status.hpp"
#include "filebox/watched_folders_store.hpp"

namespace qv {

CommandResult watch_folder(const Args& args, ServiceContext& ctx, FileBoxState& files) {
  const auto req = args.record<WatchFolderRequest>("req");
  struct stat st {};
  if (path_status(req.path, st) != 0) return fail(fmt::format("Path does not exist: {}", req.path));
  WatchedFoldersStore& store = *files.watched_folders_store;
  auto folders_lock = files.watched_folders.lock();
  auto& folders = files.watched_folders.ref();
  auto listed = std::find_if(folders.begin(), folders.end(),
                             [&](const auto& f) { return f.path == req.path; });
  auto watcher_lock = files.folder_watcher.lock();
  auto& watcher = files.folder_watcher.ref();
  // A listed folder counts as watched only when the watcher really watches
  // it (after a failed start-up, or once the folder was deleted or moved
  // away, it does not): otherwise what the path names now is watched, as
  // now asked. The list keeps the path meanwhile: the user asked for it,
  // and the next start watches it again if it is there.
  if (listed != folders.end() && watcher && watcher->is_watching(req.path)) {
    return answer_value(Json(fmt::format("Already watching: {}", req.path)));
  }
  // The list changes only when its file can take the change.
  const bool changes = listed == folders.end() || listed->recursive != req.recursive;
  if (auto writable = changes ? store.check_writable() : std::expected<void, std::string>{};
      !writable) {
    return fail(writable.error());
  }
  if (!watcher) {
    auto created = create_folder_watcher(ctx, files);
    if (!created) return fail(created.error());
    watcher = std::move(*created);
  }
  if (auto watched = watcher->watch(req.path, req.recursive); !watched) {
    return fail(fmt::format("Failed to watch path: {}", watched.error()));
  }
  if (listed == folders.end()) {
    folders.push_back({req.path, req.recursive});
  } else {
    listed->recursive = req.recursive;  // what a restart restores
  }
  if (changes) store.save(folders);
  spdlog::info("Watching folder: {}", req.path);
  return answer_value(Json(fmt::format("Now watching: {}", req.path)));
}

CommandResult unwatch_folder(const Args& args, ServiceContext&, FileBoxState& files) {
  const std::string path = args.str("path");
  WatchedFoldersStore& store = *files.watched_folders_store;
  if (auto writable = store.check_writable(); !writable) return fail(writable.error());
  files.folder_watcher.with([&](auto& watcher) {
    if (watcher) (void)watcher->unwatch(path);  // a path it does not watch is no failure
  });
  auto folders_lock = files.watched_folders.lock();
  auto& folders = files.watched_folders.ref();
  std::erase_if(folders, [&](const auto& f) { return f.path == path; });
  if (folders.empty()) {
    // Stopping the watcher joins its thread: that happens on the store's.
    store.retire(files.folder_watcher.with([](auto& w) { return std::exchange(w, nullptr); }));
  }
  store.save(folders);
  spdlog::info("Stopped watching: {}", path);
  return answer_value(Json(fmt::format("Stopped watching: {}", path)));
}

CommandResult get_watched_folders(const Args&, ServiceContext&, FileBoxState& files) {
  Json paths = Json::array();
  files.watched_folders.with([&](const auto& folders) {
    for (const auto& f : folders) paths.push_back(f.path);
  });
  return answer_value(paths);
}

}  // namespace qv
