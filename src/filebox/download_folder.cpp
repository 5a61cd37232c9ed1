/*
 * Turns an id and a file name into a place inside a private per-user folder and writes a download
 * there under a temporary name until it is complete. download_target checks both names first;
 * DownloadFile::create then opens the root and the id's folder, clears stale partials and creates
 * the temporary file. write appends to it while guarding free space, and commit renames it. Files
 * are reached relative to open folder descriptors, so a path swapped meanwhile does not redirect
 * them. An object destroyed without a commit removes its temporary file.
 */
#include "filebox/download_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <utility>

#include <fmt/format.h>
#include <glib.h>
#include <unicode/uchar.h>

#include "service/text_rules.hpp"

namespace qv {

namespace {

// Number types are tested apart from the alphabetic property because digits lack it; characters
// such as a superscript two pass as other numbers.
bool is_letter_or_digit(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Walks the text one UTF-8 character at a time. A replaced character becomes a single "_" whatever
// its length in bytes, while invalid input gives one "_" per byte.
std::string sanitize(std::string_view text, std::string_view kept_marks) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out.push_back('_');  // one byte that is not valid UTF-8
      ++p;
      continue;
    }
    const char* next = g_utf8_next_char(p);
    // The range test must come before the cast to char: U+202E would otherwise be cut to 0x2E and
    // pass as ".".
    bool keep = c < 0x80 && kept_marks.find(static_cast<char>(c)) != std::string_view::npos;
    if (keep || is_letter_or_digit(static_cast<UChar32>(c))) {
      out.append(p, next);
    } else {
      out.push_back('_');
    }
    p = next;
  }
  return out;
}

// Creates or reuses a folder and answers a descriptor that the caller must close. An existing
// folder is normal, so EEXIST goes on to the same checks as a new one. Owner and mode are read
// from the open descriptor, so they concern the very folder that is used afterwards.
std::expected<int, std::string> open_private_folder(int parent_fd, const std::string& name) {
  if (::mkdirat(parent_fd, name.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(os_error_text(errno));
  int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid()) {
    ::close(fd);
    return std::unexpected(fmt::format("{} is not a folder of this user", name));
  }
  // A folder that was already there may be open to others: mode 0755 leaves 055 under this mask
  // and is narrowed to 0700.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    // Saved first, because close may change errno.
    int err = errno;
    ::close(fd);
    return std::unexpected(os_error_text(err));
  }
  return fd;
}

struct RootPlace {
  std::string parent, name;
};

// A relative XDG_RUNTIME_DIR is ignored, like an unset one. The temporary folder is shared between
// users, so the name there carries the user id to keep them apart.
RootPlace root_place() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return {runtime, "quorvane"};
  return {g_get_tmp_dir(), fmt::format("quorvane-{}", ::getuid())};
}

constexpr std::string_view kPartialPrefix = ".download-";

std::string temp_name() {
  // One generator per thread, so concurrent downloads need no lock to draw names.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return fmt::format("{}{:016x}", kPartialPrefix, random());
}

// Calls fn(name) for each entry of a folder but "." and "..".
template <class Fn>
void for_each_entry(int folder_fd, Fn&& fn) {
  // Opening "." gives a separate descriptor with its own read position; closedir closes that one
  // and folder_fd stays usable.
  int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") fn(entry->d_name);
  }
  ::closedir(dir);
}

// Removes the partial downloads of one folder that are too old to belong to
// a running download. What cannot be removed now is tried at the next one.
void remove_stale_partials(int folder_fd) {
  const auto oldest = std::chrono::system_clock::now() - kStalePartialDownloadAge;
  for_each_entry(folder_fd, [&](const char* name) {
    if (!std::string_view(name).starts_with(kPartialPrefix)) return;
    struct stat st {};
    if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
    // The age counts from the last modification, so a download that is still being written keeps
    // renewing it.
    if (std::chrono::system_clock::from_time_t(st.st_mtime) < oldest)
      ::unlinkat(folder_fd, name, 0);
  });
}

// Covers the root and one level below it, where the id folders are. Entries that are not folders,
// or are symbolic links, fail to open and are skipped.
void remove_stale_partial_downloads(int root_fd) {
  remove_stale_partials(root_fd);
  for_each_entry(root_fd, [&](const char* name) {
    UniqueFd sub(::openat(root_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub) remove_stale_partials(sub.get());
  });
}

bool is_folder_name_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

std::string sanitize_download_file_name(std::string_view name) {
  return sanitize(name, "-._");
}
// "a.b" becomes "a%2Eb". "%" itself is encoded as "%25", which keeps the mapping one to one.
std::string download_folder_name(std::string_view id) {
  if (id.empty()) return "%";
  std::string out;
  out.reserve(id.size());
  for (unsigned char c : id) {
    if (is_folder_name_byte(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::expected<DownloadTarget, std::string> download_target(std::string_view id,
                                                           std::string_view filename) {
  DownloadTarget target{download_folder_name(id), sanitize_download_file_name(filename)};
  // Encoding can triple the length: 86 dots make 258 bytes, over the limit of 255.
  if (target.folder.size() > NAME_MAX)
    return std::unexpected("Temp dir error: " + os_error_text(ENAMETOOLONG));
  // The folder itself or its parent: nothing could be saved under that name.
  if (target.name.empty() || target.name == "." || target.name == "..")
    return std::unexpected("Write error: " + os_error_text(EISDIR));
  // The limit is in bytes, not characters: 128 two-byte letters make 256 and are refused.
  if (target.name.size() > NAME_MAX)
    return std::unexpected("Write error: " + os_error_text(ENAMETOOLONG));
  return target;
}

std::string free_space_figure(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024, kMiB = kKiB * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  // Rounded up: the figure is a least amount.
  auto tenths = [&](std::uint64_t unit) {
    // Adding unit - 1 rounds the tenth up: 1.5 MiB and one byte shows as "1.6 MiB". One byte short
    // of 2 MiB gives ten tenths, which the next line carries to "2.0 MiB".
    std::uint64_t whole = bytes / unit, tenth = ((bytes % unit) * 10 + unit - 1) / unit;
    if (tenth == 10) ++whole, tenth = 0;
    return fmt::format("{}.{}", whole, tenth);
  };
  if (bytes >= kMiB) return tenths(kMiB) + " MiB";
  if (bytes >= kKiB) return tenths(kKiB) + " KiB";
  return fmt::format("{} bytes", bytes);
}

// 10 GiB gives a margin of 512 MiB; from 20 GiB upwards the 1 GiB cap holds.
std::uint64_t download_free_margin(std::uint64_t file_system_bytes) {
  return std::min<std::uint64_t>(file_system_bytes / 20, std::uint64_t{1} << 30);
}

std::string download_root() {
  auto place = root_place();
  return place.parent + "/" + place.name;
}

// Expects a target that passed download_target, since the names are used here unchecked. Each
// folder is opened relative to the one before it.
std::expected<DownloadFile, std::string> DownloadFile::create(
    const DownloadTarget& target, std::optional<std::uint64_t> free_margin) {
  auto place = root_place();
  auto error = [](const std::string& why) { return std::unexpected("Temp dir error: " + why); };
  UniqueFd parent(::open(place.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return error(os_error_text(errno));
  auto root = open_private_folder(parent.get(), place.name);
  if (!root) return error(root.error());
  UniqueFd root_fd(*root);
  remove_stale_partial_downloads(root_fd.get());

  auto sub = open_private_folder(root_fd.get(), target.folder);
  if (!sub) return error(sub.error());
  DownloadFile out;
  out.folder_.reset(*sub);
  out.name_ = target.name;
  out.path_ = place.parent + "/" + place.name + "/" + target.folder + "/" + out.name_;
  if (free_margin) {
    out.free_margin_ = *free_margin;
  } else {
    // If this query fails the margin stays 0, and write then asks only for room for the bytes
    // themselves.
    struct statvfs fs {};
    if (::fstatvfs(out.folder_.get(), &fs) == 0)
      out.free_margin_ = download_free_margin(std::uint64_t{fs.f_blocks} * fs.f_frsize);
  }
  // O_EXCL refuses a name already in use, so a clash draws another name, up to eight times; any
  // other error ends the loop at once.
  for (int attempt = 0; attempt < 8 && !out.file_; ++attempt) {
    out.temp_name_ = temp_name();
    out.file_.reset(::openat(out.folder_.get(), out.temp_name_.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.file_ && errno != EEXIST) break;
  }
  if (!out.file_) return std::unexpected("Write error: " + os_error_text(errno));
  return out;
}

// The source is marked committed so that its destructor leaves the temporary file to the new
// owner.
DownloadFile::DownloadFile(DownloadFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      temp_name_(std::move(other.temp_name_)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      free_margin_(other.free_margin_),
      committed_(std::exchange(other.committed_, true)) {}

DownloadFile::~DownloadFile() {
  file_.reset();
  if (folder_ && !committed_) ::unlinkat(folder_.get(), temp_name_.c_str(), 0);
}

// Space is measured anew at each call, since other programs use the same file system. If it cannot
// be measured, the write goes ahead.
std::expected<void, std::string> DownloadFile::write(std::string_view bytes) {
  struct statvfs fs {};
  if (::fstatvfs(file_.get(), &fs) == 0) {
    const std::uint64_t free = std::uint64_t{fs.f_bavail} * fs.f_frsize;
    // The first test keeps the unsigned subtraction from wrapping. With 100 bytes free and a
    // margin of 90, 10 bytes pass and 11 are refused.
    if (free < free_margin_ || free - free_margin_ < bytes.size()) {
      return std::unexpected(
          fmt::format("Download failed: not enough free disk space (at least {} must stay free)",
                      free_space_figure(free_margin_)));
    }
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(file_.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("Write error: " + os_error_text(errno));
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::string, std::string> DownloadFile::commit() {
  // Closing comes before the rename because a write error may surface only here. release() gives
  // up the descriptor, so the destructor does not close it a second time.
  if (::close(file_.release()) != 0) return std::unexpected("Write error: " + os_error_text(errno));
  if (::renameat(folder_.get(), temp_name_.c_str(), folder_.get(), name_.c_str()) != 0) {
    return std::unexpected("Write error: " + os_error_text(errno));
  }
  // Set only after the rename succeeded; on the failures above the destructor still removes the
  // temporary file.
  committed_ = true;
  return path_;
}

}  // namespace qv
