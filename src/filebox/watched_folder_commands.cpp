// watch_folder, unwatch_folder, get_watched_folders: the list of watched
// folders, the one watcher that serves them, and the file that keeps the
// list. Lock order: watched_folders, then folder_watcher.
#include <sys/stat.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "filebox/filebox_commands.hpp"
#include "filebox/folder_watcher.hpp"
#include "filebox/path_status.hpp"
#include "filebox/watched_folders_file.hpp"

namespace qv {

CommandResult watch_folder(const Args& args, CommandContext& ctx) {
  const auto req = args.record<WatchFolderRequest>("req");
  struct stat st {};
  if (path_status(req.path, st) != 0) return fail(fmt::format("Path does not exist: {}", req.path));

  auto folders_lock = ctx.state.watched_folders.lock();
  auto& folders = ctx.state.watched_folders.ref();
  bool listed = std::any_of(folders.begin(), folders.end(),
                            [&](const auto& f) { return f.path == req.path; });
  auto watcher_lock = ctx.state.folder_watcher.lock();
  auto& watcher = ctx.state.folder_watcher.ref();
  // A listed folder counts as watched only when the watcher really watches
  // it (after a failed start-up, or once the folder was deleted, it does
  // not): otherwise it is watched again.
  if (listed && watcher && watcher->is_watching(req.path)) {
    return answer_value(Json(fmt::format("Already watching: {}", req.path)));
  }
  if (!watcher) {
    auto created = create_folder_watcher(ctx);
    if (!created) return fail(created.error());
    watcher = std::move(*created);
  }
  if (auto watched = watcher->watch(req.path, req.recursive); !watched) {
    return fail(fmt::format("Failed to watch path: {}", watched.error()));
  }
  if (!listed) {
    folders.push_back({req.path, req.recursive});
    persist_watched_folders(folders);
  }
  spdlog::info("Watching folder: {}", req.path);
  return answer_value(Json(fmt::format("Now watching: {}", req.path)));
}

CommandResult unwatch_folder(const Args& args, CommandContext& ctx) {
  const std::string path = args.str("path");
  ctx.state.folder_watcher.with([&](auto& watcher) {
    if (watcher) (void)watcher->unwatch(path);  // a path it does not watch is no failure
  });
  auto folders_lock = ctx.state.watched_folders.lock();
  auto& folders = ctx.state.watched_folders.ref();
  std::erase_if(folders, [&](const auto& f) { return f.path == path; });
  if (folders.empty()) ctx.state.folder_watcher.set(nullptr);  // stops all watching
  persist_watched_folders(folders);
  spdlog::info("Stopped watching: {}", path);
  return answer_value(Json(fmt::format("Stopped watching: {}", path)));
}

CommandResult get_watched_folders(const Args&, CommandContext& ctx) {
  Json paths = Json::array();
  ctx.state.watched_folders.with([&](const auto& folders) {
    for (const auto& f : folders) paths.push_back(f.path);
  });
  return answer_value(paths);
}

}  // namespace qv
