#include "filebox/download_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <utility>

#include <fmt/format.h>
#include <glib.h>
#include <unicode/uchar.h>

#include "main/text_rules.hpp"

namespace qv {

namespace {

bool is_letter_or_digit(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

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
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(os_error_text(err));
  }
  return fd;
}

struct RootPlace {
  std::string parent, name;
};

RootPlace root_place() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return {runtime, "quorvane"};
  return {g_get_tmp_dir(), fmt::format("quorvane-{}", ::getuid())};
}

std::string temp_name() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return fmt::format(".download-{:016x}", random());
}

}  // namespace

std::string sanitize_download_file_name(std::string_view name) {
  return sanitize(name, "-._");
}
std::string sanitize_download_file_id(std::string_view id) {
  return sanitize(id, "-");
}

std::string download_root() {
  auto place = root_place();
  return place.parent + "/" + place.name;
}

std::expected<DownloadFile, std::string> DownloadFile::create(std::string_view id,
                                                              std::string_view filename) {
  auto place = root_place();
  auto error = [](const std::string& why) { return std::unexpected("Temp dir error: " + why); };
  int parent = ::open(place.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return error(os_error_text(errno));
  auto root = open_private_folder(parent, place.name);
  ::close(parent);
  if (!root) return error(root.error());

  std::string folder = sanitize_download_file_id(id);
  DownloadFile out;
  if (folder.empty()) {
    out.folder_.reset(*root);  // the id names no folder of its own
  } else {
    auto sub = open_private_folder(*root, folder);
    ::close(*root);
    if (!sub) return error(sub.error());
    out.folder_.reset(*sub);
  }
  out.name_ = sanitize_download_file_name(filename);
  out.path_ =
      place.parent + "/" + place.name + (folder.empty() ? "" : "/" + folder) + "/" + out.name_;
  for (int attempt = 0; attempt < 8 && !out.file_; ++attempt) {
    out.temp_name_ = temp_name();
    out.file_.reset(::openat(out.folder_.get(), out.temp_name_.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.file_ && errno != EEXIST) break;
  }
  if (!out.file_) return std::unexpected("Write error: " + os_error_text(errno));
  return out;
}

DownloadFile::DownloadFile(DownloadFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      temp_name_(std::move(other.temp_name_)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      committed_(std::exchange(other.committed_, true)) {}

DownloadFile::~DownloadFile() {
  file_.reset();
  if (folder_ && !committed_) ::unlinkat(folder_.get(), temp_name_.c_str(), 0);
}

std::expected<void, std::string> DownloadFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(file_.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("Write error: " + os_error_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::string, std::string> DownloadFile::commit() {
  if (::close(file_.release()) != 0) return std::unexpected("Write error: " + os_error_text(errno));
  if (name_.empty()) return std::unexpected("Write error: " + os_error_text(EISDIR));
  if (::renameat(folder_.get(), temp_name_.c_str(), folder_.get(), name_.c_str()) != 0) {
    return std::unexpected("Write error: " + os_error_text(errno));
  }
  committed_ = true;
  return path_;
}

}  // namespace qv
