/*
 * Reduces a path to a normalized absolute text, then uses that text both to compare places and to
 * walk the file system from the root. The containment test and the opening share this
 * normalization, so they judge the same path alike. The walk opens each name relative to the
 * folder descriptor it has just obtained, so renaming or replacing a folder already passed cannot
 * redirect the later steps.
 */
#include "filebox/no_link_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qv {

namespace {

// The components of a lexically absolute path ("/" gives none).
std::vector<std::string_view> components(std::string_view absolute) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < absolute.size()) {
    std::size_t end = absolute.find('/', start);
    if (end == std::string_view::npos) end = absolute.size();
    if (end > start) out.push_back(absolute.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string working_folder() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE means only that the buffer is too small, so it is doubled and tried again; any other
    // failure, such as a deleted working folder, falls back to the root.
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  return buffer;
}

// Whether an opened object is a link (it was opened as itself, with O_PATH).
bool is_link(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

std::string lexically_absolute(std::string_view path) {
  std::string joined =
      path.starts_with('/') ? std::string(path) : working_folder() + "/" + std::string(path);
  // These views point into joined, which has to stay alive and unchanged until out is built.
  std::vector<std::string_view> kept;
  for (std::string_view part : components(joined)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string out;
  for (std::string_view part : kept) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

bool lies_inside(std::string_view folder, std::string_view path) {
  const std::string base = lexically_absolute(folder);
  const std::string inner = lexically_absolute(path);
  if (!inner.starts_with(base)) return false;
  // The root needs its own case because base "/" already ends in the slash: in "/a", index 1 is
  // 'a'.
  return inner.size() == base.size() || base == "/" || inner[base.size()] == '/';
}

std::expected<UniqueFd, int> open_without_links(std::string_view path, int last_flags) {
  if (path.find('\0') != std::string_view::npos) return std::unexpected(EINVAL);
  const std::string absolute = lexically_absolute(path);
  const std::vector<std::string_view> parts = components(absolute);
  UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at) return std::unexpected(errno);
  if (parts.empty()) {
    UniqueFd root(::open("/", last_flags | O_CLOEXEC));
    if (!root) return std::unexpected(errno);
    return root;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string name(parts[i]);
    const bool last = i + 1 == parts.size();
    // A folder on the way is opened as itself: a link there is seen as one,
    // never followed.
    const int flags = last ? last_flags : O_PATH;
    UniqueFd next(::openat(at.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected(errno);
    // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so it has to be detected
    // here; without O_PATH, openat reports ELOOP on its own.
    if ((flags & O_PATH) && is_link(next.get())) return std::unexpected(ELOOP);
    if (!last) {
      struct stat st {};
      if (::fstat(next.get(), &st) != 0) return std::unexpected(errno);
      if (!S_ISDIR(st.st_mode)) return std::unexpected(ENOTDIR);
    }
    at = std::move(next);
  }
  return at;
}

}  // namespace qv
