// watch_folder, unwatch_folder, get_watched_folders,
// get_watched_folder_states: the list of watched folders, whether each is
// watched, the one watcher that serves them, and the file that keeps the
// list. They lock watched_folders before folder_watcher (the order of
// service/lock_ranks.hpp). The commands answer at once: the file's write and
// a dropped watcher's end are queued on the list's store.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "filebox/filebox_commands.hpp"
#include "filebox/folder_watcher.hpp"
#include "filebox/no_link_paths.hpp"
#include "filebox/watched_folders_store.hpp"

namespace qv {

namespace {

// Whether each listed folder is watched, and if not why. Asking the watcher
// (the commands) also catches a folder that went away a moment ago, before
// the watcher's thread heard of it; the watcher's thread itself only reads
// the problems it noted. Takes the list's lock, then the watcher's.
Json folder_states(FileBoxState& files, bool ask_watcher) {
  Json states = Json::array();
  auto folders_lock = files.watched_folders.lock();
  std::optional<decltype(files.folder_watcher.lock())> watcher_lock;
  if (ask_watcher) watcher_lock.emplace(files.folder_watcher.lock());
  for (const auto& f : files.watched_folders.ref()) {
    std::optional<std::string> problem = files.watch_problems->find(f.path);
    if (!problem && ask_watcher) {
      const auto& watcher = files.folder_watcher.ref();
      if (!watcher || !watcher->is_watching(f.path)) problem = kFolderMovedOrDeleted;
    }
    Json state = Json::object();
    state["path"] = f.path;
    state["watching"] = !problem;
    state["problem"] = problem ? Json(*problem) : Json(nullptr);
    states.push_back(std::move(state));
  }
  return states;
}

void emit_states(EventSink& events, FileBoxState& files, bool ask_watcher) {
  events.emit(kWatchedFoldersChangedEvent, folder_states(files, ask_watcher).dump());
}

// The folder a path names, opened without following a link, or none.
std::optional<FileIdentity> folder_at(const std::string& path) {
  auto fd = open_without_links(path, O_PATH);
  struct stat st {};
  if (!fd || ::fstat(fd->get(), &st) != 0) return std::nullopt;
  return folder_identity(st);
}

// The folder's real path: no link, no "." or "..", as the system resolves it.
std::optional<std::string> real_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

}  // namespace

void emit_watched_folder_states(EventSink& events, FileBoxState& files) {
  emit_states(events, files, false);
}

// The chosen path is resolved to the folder's real path, which is listed and
// watched: a link chosen today does not decide what a later start watches.
CommandResult watch_folder(const Args& args, ServiceContext& ctx, FileBoxState& files) {
  const auto req = args.record<WatchFolderRequest>("req");
  const auto real = real_path(req.path);
  if (!real) return fail(fmt::format("Path does not exist: {}", req.path));
  const std::string& path = *real;
  WatchedFoldersStore& store = *files.watched_folders_store;
  {
    auto folders_lock = files.watched_folders.lock();
    auto& folders = files.watched_folders.ref();
    auto listed =
        std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.path == path; });
    auto watcher_lock = files.folder_watcher.lock();
    auto& watcher = files.folder_watcher.ref();
    // A listed folder counts as watched only when the watcher really watches
    // it (after a failed start-up, or once the folder was deleted or moved
    // away, it does not): otherwise what the path names now is watched, as
    // now asked. The list keeps the path meanwhile: the user asked for it.
    if (listed != folders.end() && watcher && watcher->is_watching(path)) {
      return answer_value(Json(fmt::format("Already watching: {}", path)));
    }
    // One folder, one watch: the same folder under another listed name
    // (a bind mount, a name the list kept from before) is not watched twice.
    if (watcher) {
      const auto id = folder_at(path);
      for (const auto& f : folders) {
        if (!id || f.path == path || !watcher->is_watching(f.path)) continue;
        if (folder_at(f.path) == id)
          return fail(fmt::format("Already watching this folder as {}", f.path));
      }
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
    if (auto watched = watcher->watch(path, req.recursive); !watched) {
      return fail(fmt::format("Failed to watch path: {}", watched.error().text));
    }
    if (listed == folders.end()) {
      folders.push_back({path, req.recursive});
    } else {
      listed->recursive = req.recursive;  // what a restart restores
    }
    if (changes) store.save(folders);
  }
  spdlog::info("Watching folder: {}", path);
  emit_states(ctx.events, files, true);
  return answer_value(Json(fmt::format("Now watching: {}", path)));
}

CommandResult unwatch_folder(const Args& args, ServiceContext& ctx, FileBoxState& files) {
  const std::string path = args.str("path");
  WatchedFoldersStore& store = *files.watched_folders_store;
  if (auto writable = store.check_writable(); !writable) return fail(writable.error());
  files.folder_watcher.with([&](auto& watcher) {
    if (watcher) (void)watcher->unwatch(path);  // a path it does not watch is no failure
  });
  {
    auto folders_lock = files.watched_folders.lock();
    auto& folders = files.watched_folders.ref();
    std::erase_if(folders, [&](const auto& f) { return f.path == path; });
    files.watch_problems->clear(path);
    if (folders.empty()) {
      // Stopping the watcher joins its thread: that happens on the store's.
      store.retire(files.folder_watcher.with([](auto& w) { return std::exchange(w, nullptr); }));
    }
    store.save(folders);
  }
  spdlog::info("Stopped watching: {}", path);
  emit_states(ctx.events, files, true);
  return answer_value(Json(fmt::format("Stopped watching: {}", path)));
}

CommandResult get_watched_folders(const Args&, ServiceContext&, FileBoxState& files) {
  Json paths = Json::array();
  files.watched_folders.with([&](const auto& folders) {
    for (const auto& f : folders) paths.push_back(f.path);
  });
  return answer_value(paths);
}

CommandResult get_watched_folder_states(const Args&, ServiceContext&, FileBoxState& files) {
  return answer_value(folder_states(files, true));
}

}  // namespace qv
