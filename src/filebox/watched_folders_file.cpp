#include "filebox/watched_folders_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <glib.h>
#include <spdlog/spdlog.h>

#include "filebox/filebox_commands.hpp"
#include "filebox/folder_watcher.hpp"
#include "filebox/path_status.hpp"
#include "filebox/unique_fd.hpp"
#include "filebox/watched_folders_store.hpp"
#include "service/glib_ptr.hpp"
#include "service/text_rules.hpp"

namespace qv {

namespace {

// The whole file's bytes; a file that is not a regular file or is larger
// than a list can be is refused unread.
std::expected<std::string, std::string> read_bounded(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO put in its place cannot hold the caller.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::unexpected(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  auto too_large = [] {
    return std::unexpected(
        fmt::format("larger than {} bytes, more than a list can be", kMaxWatchedFoldersFileBytes));
  };
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxWatchedFoldersFileBytes) return too_large();
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() >= kMaxWatchedFoldersFileBytes + 1) return too_large();
      bytes.resize(std::min<std::size_t>(bytes.size() + 4096, kMaxWatchedFoldersFileBytes + 1));
    }
    ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error_text(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// The list the file holds, or why it holds none.
std::expected<std::vector<WatchedFolder>, std::string> read_list(
    const std::filesystem::path& file) {
  auto text = read_bounded(file);
  if (!text) return std::unexpected(text.error());
  auto folders = read_text<std::vector<WatchedFolder>>(*text);
  if (!folders) return std::unexpected(std::string("not a list of watched folders"));
  return std::move(*folders);
}

// Keeps the file's present content as watched_folders.json.bak: a second
// name for the same file where the file system allows (whatever its size,
// at no cost; the next write puts a new file in place of the first name),
// else a copy.
std::expected<void, std::string> back_up(const std::filesystem::path& file) {
  auto backup = file;
  backup += ".bak";
  if (::unlink(backup.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(
        fmt::format("cannot replace {}: {}", backup.string(), os_error_text(errno)));
  }
  if (::link(file.c_str(), backup.c_str()) == 0) return {};
  std::error_code ec;
  std::filesystem::copy_file(file, backup, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec)
    return std::unexpected(fmt::format("cannot copy it to {}: {}", backup.string(), ec.message()));
  return {};
}

std::string not_replaceable_text(const std::filesystem::path& file, const std::string& unread,
                                 const std::string& why) {
  return fmt::format(
      "The watched folders file {} cannot be read ({}) and could not be backed up ({}); it is "
      "left as it is. Move it away, then try again",
      file.string(), unread, why);
}

std::vector<WatchedFolder> each_path_once(std::vector<WatchedFolder> folders) {
  std::set<std::string> seen;
  std::erase_if(folders, [&](const WatchedFolder& f) { return !seen.insert(f.path).second; });
  return folders;
}

// A temporary file of an earlier write: GLib's "<name>.XXXXXX", or the
// "<name>.<16 hex digits>.tmp" of older versions of this program.
bool is_temporary_name(std::string_view name, std::string_view file_name) {
  if (!name.starts_with(file_name) || name.size() <= file_name.size() + 1 ||
      name[file_name.size()] != '.')
    return false;
  std::string_view rest = name.substr(file_name.size() + 1);
  auto all = [](std::string_view s, auto pred) {
    return std::all_of(s.begin(), s.end(),
                       [&](char c) { return pred(static_cast<unsigned char>(c)); });
  };
  if (rest.size() == 6) return all(rest, ::isalnum);
  return rest.size() == 20 && rest.ends_with(".tmp") && all(rest.substr(0, 16), ::isxdigit);
}

// Logs the first few lines of one kind and then only counts them, so that a
// list of thousands of folders does not write thousands of lines.
class FewLines {
 public:
  FewLines(spdlog::level::level_enum level, std::string_view rest) : level_(level), rest_(rest) {}
  ~FewLines() {
    if (left_out_ > 0) spdlog::log(level_, fmt::runtime(rest_), left_out_);
  }
  template <class... A>
  void log(fmt::format_string<A...> format, A&&... args) {
    if (shown_ == kShown) {
      ++left_out_;
      return;
    }
    ++shown_;
    spdlog::log(level_, format, std::forward<A>(args)...);
  }

 private:
  static constexpr int kShown = 5;
  spdlog::level::level_enum level_;
  std::string_view rest_;
  int shown_ = 0;
  std::size_t left_out_ = 0;
};

}  // namespace

std::optional<std::filesystem::path> watched_folders_file_path() {
  // HOME first (read on every call), the account's own record otherwise.
  const char* home = std::getenv("HOME");
  if (!home || !*home) home = g_get_home_dir();
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home) / ".quorvane" / "watched_folders.json";
}

LoadedWatchedFolders load_watched_folders() {
  auto file = watched_folders_file_path();
  if (!file) return {};
  struct stat st {};
  if (::lstat(file->c_str(), &st) != 0 && errno == ENOENT) return {};
  auto folders = read_list(*file);
  if (folders) return {each_path_once(std::move(*folders)), std::nullopt};
  if (auto kept = back_up(*file); !kept) {
    spdlog::warn("Failed to back up unreadable watched folders file: {}", kept.error());
    return {{}, not_replaceable_text(*file, folders.error(), kept.error())};
  }
  return {};
}

std::expected<void, std::string> ensure_replaceable(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return {};  // missing (or out of reach: the write says)
  auto folders = read_list(file);
  if (folders) return {};
  if (auto kept = back_up(file); !kept)
    return std::unexpected(not_replaceable_text(file, folders.error(), kept.error()));
  return {};
}

std::expected<void, std::string> persist_watched_folders(
    const std::vector<WatchedFolder>& folders) {
  auto file = watched_folders_file_path();
  if (!file) return {};
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);  // a failure shows in the write
  if (auto replaceable = ensure_replaceable(*file); !replaceable) {
    spdlog::error("Not replacing the watched folders file: {}", replaceable.error());
    return replaceable;
  }
  std::string text;
  try {
    text = write_record(folders);
  } catch (const std::exception& ex) {
    spdlog::warn("Failed to serialize watched folders: {}", ex.what());
    return {};
  }
  GError* raw = nullptr;
  if (!g_file_set_contents_full(file->c_str(), text.data(), static_cast<gssize>(text.size()),
                                static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                                   G_FILE_SET_CONTENTS_DURABLE),
                                0600, &raw)) {
    GErrorPtr error(raw);
    spdlog::warn("Failed to persist watched folders: {}", error->message);
  }
  return {};
}

void remove_stale_temporary_files() {
  auto file = watched_folders_file_path();
  if (!file) return;
  const std::string file_name = file->filename().string();
  DIR* dir = ::opendir(file->parent_path().c_str());
  if (!dir) return;
  std::size_t removed = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (!is_temporary_name(entry->d_name, file_name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
      continue;
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  if (removed > 0) spdlog::info("Removed {} unfinished watched folders file writes", removed);
}

void restore_folder_watcher(ServiceContext& ctx, FileBoxState& files) {
  WatchedFoldersStore& store = *files.watched_folders_store;
  store.tidy();
  auto folders = files.watched_folders.copy();
  if (folders.empty()) return;
  WatchProblems& problems = *files.watch_problems;
  auto watcher = create_folder_watcher(ctx, files);
  if (!watcher) {
    spdlog::error("Failed to restore folder watcher: {}", watcher.error());
    for (const auto& folder : folders)
      problems.set(folder.path, fmt::format(kFolderNotWatchable, watcher.error()));
    emit_watched_folder_states(ctx.events, files);
    return;
  }
  {
    FewLines missing(spdlog::level::warn,
                     "Skipping {} more persisted watch paths that no longer exist");
    FewLines refused(spdlog::level::warn, "Could not re-watch {} more folders");
    FewLines restored(spdlog::level::info, "Restored watchers for {} more folders");
    // A folder that cannot be watched stays listed, not watched, with the
    // reason: the page shows it and offers to watch it again.
    for (const auto& folder : folders) {
      auto watched = (*watcher)->watch(folder.path, folder.recursive);
      if (watched) {
        restored.log("Restored watcher for: {}", folder.path);
      } else if (watched.error().code == ENOENT) {
        missing.log("Persisted watch path no longer exists, skipping: {}", folder.path);
        problems.set(folder.path, kFolderMissing);
      } else if (watched.error().code == ELOOP) {
        refused.log("Could not re-watch {}: {}", folder.path, watched.error().text);
        problems.set(folder.path, kFolderThroughLink);
      } else {
        refused.log("Could not re-watch {}: {}", folder.path, watched.error().text);
        problems.set(folder.path, fmt::format(kFolderNotWatchable, watched.error().text));
      }
    }
  }
  files.folder_watcher.set(std::move(*watcher));
  emit_watched_folder_states(ctx.events, files);
}

}  // namespace qv
