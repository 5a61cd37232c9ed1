#include "filebox/watched_folders_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <glib.h>
#include <spdlog/spdlog.h>

#include "filebox/folder_watcher.hpp"
#include "filebox/path_status.hpp"
#include "main/text_rules.hpp"

namespace qv {

namespace {

// The whole file's bytes, or none when it cannot be read.
std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

// Writes bytes to a new file beside the target, flushes it to disk and
// renames it over the target, so a reader sees the old list or the new one,
// never a part.
std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                              std::string_view bytes) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::filesystem::path temp = target;
  temp += fmt::format(".{:016x}.tmp", random());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(os_error_text(err));
  };
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(os_error_text(errno));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(os_error_text(err));
  }
  return {};
}

std::filesystem::path backup_path(const std::filesystem::path& file) {
  auto backup = file;
  backup += ".bak";
  return backup;
}

// A file that is there but cannot be read as the list is kept as a backup
// before a new list replaces it.
void keep_corrupt_copy(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return;
  if (auto text = read_whole(file); text && read_text<std::vector<WatchedFolder>>(*text)) return;
  std::filesystem::copy_file(file, backup_path(file),
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) spdlog::warn("Failed to back up unreadable watched folders file: {}", ec.message());
}

}  // namespace

std::optional<std::filesystem::path> watched_folders_file_path() {
  // HOME first (read on every call), the account's own record otherwise.
  const char* home = std::getenv("HOME");
  if (!home || !*home) home = g_get_home_dir();
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home) / ".quorvane" / "watched_folders.json";
}

std::vector<WatchedFolder> load_watched_folders() {
  auto file = watched_folders_file_path();
  if (!file) return {};
  std::error_code ec;
  if (!std::filesystem::exists(*file, ec)) return {};
  if (auto text = read_whole(*file)) {
    if (auto folders = read_text<std::vector<WatchedFolder>>(*text)) return std::move(*folders);
  }
  keep_corrupt_copy(*file);
  return {};
}

void persist_watched_folders(const std::vector<WatchedFolder>& folders) {
  auto file = watched_folders_file_path();
  if (!file) return;
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);  // a failure shows in the write
  keep_corrupt_copy(*file);
  if (auto written = replace_file(*file, write_record(folders)); !written) {
    spdlog::warn("Failed to persist watched folders: {}", written.error());
  }
}

void restore_folder_watcher(CommandContext& ctx) {
  auto folders = ctx.state.watched_folders.copy();
  if (folders.empty()) return;
  auto watcher = create_folder_watcher(ctx);
  if (!watcher) {
    spdlog::error("Failed to restore folder watcher: {}", watcher.error());
    return;
  }
  std::vector<WatchedFolder> kept;
  for (const auto& folder : folders) {
    struct stat st {};
    if (path_status(folder.path, st) != 0) {
      spdlog::warn("Persisted watch path no longer exists, skipping: {}", folder.path);
      continue;
    }
    if (auto watched = (*watcher)->watch(folder.path, folder.recursive); !watched) {
      spdlog::warn("Could not re-watch {}: {}", folder.path, watched.error());
      continue;
    }
    spdlog::info("Restored watcher for: {}", folder.path);
    kept.push_back(folder);
  }
  ctx.state.folder_watcher.set(std::move(*watcher));
  if (kept.size() == folders.size()) return;
  ctx.state.watched_folders.set(kept);
  persist_watched_folders(kept);
}

}  // namespace qv
