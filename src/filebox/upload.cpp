// upload_to_stowbay: files sent one after the other, each streamed from disk
// as its own multipart request, with a progress event when each starts and
// when it ends.
//
// A path that lies inside a listed watched folder (watched at the moment or
// not) is sent under the watched-folder rule, whoever names it: opened from
// the root without following a link at any step, it must be a regular file
// with one name, and, when the watcher announced it, still the file it
// announced. Nothing turns such a path back into one that follows links.
// Every other path is one the user named (a dialog, a drop, a confirmed link
// or command line) and is followed wherever it leads.
//
// For every upload, a file that changes while it is sent (its size or
// modification time differ once the last byte is read) fails, and the
// request is cut short so that the service never receives it whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <expected>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "filebox/filebox_commands.hpp"
#include "filebox/no_link_paths.hpp"
#include "filebox/path_status.hpp"
#include "filebox/unique_fd.hpp"
#include "filebox/upload_file_rules.hpp"
#include "model/filebox_records.hpp"
#include "service/service_frame.hpp"
#include "service/text_rules.hpp"

namespace qv {

namespace {

constexpr std::int64_t kMaxUploadBytes = 524'288'000;
constexpr std::size_t kServerErrorBodyChars = 200;
constexpr std::size_t kUploadChunkBytes = 4096;
constexpr char kProgressEvent[] = "stowbay-upload-progress";

// Why a file cannot be sent, or nothing.
std::optional<std::string> unsendable(mode_t mode, std::int64_t size) {
  if (!S_ISREG(mode)) return "Not a regular file";
  if (size > kMaxUploadBytes) return fmt::format("File too large ({} bytes, max 500 MB)", size);
  return std::nullopt;
}

constexpr char kNowALink[] =
    "Not sent: the file that arrived in the watched folder was replaced by a symbolic link";
constexpr char kNotTheSameFile[] =
    "Not sent: this is no longer the file that arrived in the watched folder";
constexpr char kMoreThanOneName[] =
    "Not sent: this file in the watched folder has more than one name (a hard link)";
constexpr char kChangedWhileSent[] = "Not sent: the file changed while it was being sent";

// A file opened to be sent, and its status when it was opened.
struct OpenedFile {
  UniqueFd fd;
  FileStatus status;
};

// Opened without blocking (a file swapped for a pipe meanwhile must not hang
// the upload) and without becoming the process's terminal.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

std::expected<FileStatus, std::string> opened_status(int fd) {
  int err = 0;
  auto status = file_status_at(fd, "", AT_EMPTY_PATH, &err);
  if (!status) return std::unexpected("Failed to read file metadata: " + os_error_text(err));
  return *status;
}

// A path the user named: followed through links. The length announced is
// that of the file actually opened, and it is checked again.
std::expected<OpenedFile, std::string> open_named(const std::string& path) {
  struct stat st {};
  if (int err = path_status(path, st))
    return std::unexpected("Cannot read file: " + os_error_text(err));
  if (auto why = unsendable(st.st_mode, st.st_size)) return std::unexpected(*why);
  UniqueFd fd(::open(path.c_str(), kOpenFlags | O_CLOEXEC));
  if (!fd) return std::unexpected("Failed to open file: " + os_error_text(errno));
  auto status = opened_status(fd.get());
  if (!status) return std::unexpected(status.error());
  return OpenedFile{std::move(fd), *status};
}

// A path inside a watched folder: no link at any step, a regular file with
// one name, and the announced file when there was an announcement.
std::expected<OpenedFile, std::string> open_watched(const std::string& path,
                                                    std::optional<FileIdentity> announced) {
  auto fd = open_without_links(path, kOpenFlags);
  if (!fd && fd.error() == ELOOP) return std::unexpected(kNowALink);
  if (!fd) return std::unexpected("Cannot read file: " + os_error_text(fd.error()));
  auto status = opened_status(fd->get());
  if (!status) return std::unexpected(status.error());
  if (!S_ISREG(status->mode)) return std::unexpected("Not a regular file");
  if (status->links != 1) return std::unexpected(kMoreThanOneName);
  if (announced && status->identity != *announced) return std::unexpected(kNotTheSameFile);
  if (auto why = unsendable(status->mode, status->size)) return std::unexpected(*why);
  return OpenedFile{std::move(*fd), *status};
}

// One file's request and its outcome: the uploaded entry and the reply's id
// as received, or the failure text.
struct Uploaded {
  StowbayUploadedFile file;
  std::optional<std::string> file_id;
};

std::expected<Uploaded, std::string> send_one(const std::string& credential, OpenedFile opened,
                                              const std::string& name) {
  int flags = ::fcntl(opened.fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(opened.fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  // Looked at once the last byte is read: the same length and modification
  // time as when the file was opened, or it changed under the upload.
  bool changed = false;
  auto unchanged = [&] {
    auto now = file_status_at(opened.fd.get(), "", AT_EMPTY_PATH, nullptr);
    changed = !now || now->size != opened.status.size ||
              now->modified_seconds != opened.status.modified_seconds ||
              now->modified_nanoseconds != opened.status.modified_nanoseconds;
    return !changed;
  };

  ServiceRequest request{"POST", "/desktop/stowbay/upload"};
  request.client = ClientKind::kUpload;
  request.multipart = MultipartFile{
      "files",           name,     upload_content_type(name), opened.fd.get(), opened.status.size,
      kUploadChunkBytes, unchanged};

  auto reply = send_service(credential, request);
  if (changed) return std::unexpected(kChangedWhileSent);
  if (!reply) return std::unexpected(reply.error());
  if (reply->status == 401 || reply->status == 403) return std::unexpected(kNotAuthenticated);
  if (!reply->success()) {
    return std::unexpected(fmt::format("Server error: HTTP {} ({})", reply->status,
                                       reply_text_start(*reply, kServerErrorBodyChars).text));
  }
  if (reply->body_failure)
    return std::unexpected("Parse error: " + reply->body_failure->description());
  auto parsed = read_text<StowbayUploadResponse>(reply->body);
  if (!parsed) return std::unexpected(parse_error_decoding(*reply));

  Uploaded out;
  out.file.filename = name;
  if (parsed->files && !parsed->files->empty()) {
    const StowbayFileEntry& entry = parsed->files->front();
    out.file_id = entry.id;
    out.file.id = entry.id.value_or("");
    out.file.filename = entry.filename.value_or(name);
    out.file.file_size = entry.file_size;
    out.file.file_size_formatted = entry.file_size_formatted;
    out.file.mime_type = entry.mime_type;
  }
  return out;
}

// Whether a path lies inside a listed watched folder.
bool inside_watched_folder(const std::vector<WatchedFolder>& folders, const std::string& path) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const WatchedFolder& f) { return lies_inside(f.path, path); });
}

std::expected<Uploaded, std::string> upload_one(const std::string& credential,
                                                const std::string& path, const std::string& name,
                                                const std::vector<WatchedFolder>& folders,
                                                AnnouncedFiles& announced_files) {
  // A text with a NUL byte names no path (it is not cut short there).
  if (path.find('\0') != std::string::npos)
    return std::unexpected("Cannot read file: " + os_error_text(EINVAL));
  std::expected<OpenedFile, std::string> opened = std::unexpected(std::string());
  if (inside_watched_folder(folders, path)) {
    const auto announced = announced_files.find(path);
    opened = open_watched(path, announced);
    if (announced) announced_files.forget(path, *announced);
  } else {
    opened = open_named(path);
  }
  if (!opened) return std::unexpected(opened.error());
  return send_one(credential, std::move(*opened), name);
}

}  // namespace

CommandResult upload_to_stowbay(const Args& args, ServiceContext& ctx, FileBoxState& files) {
  // Signing out wins: once the session that this credential belongs to has
  // ended (a sign-out, or another sign-in), no further file is sent with it.
  const std::uint64_t session = ctx.session.session_generation.copy();
  auto credential = copy_credential(ctx.session);
  if (!credential) return fail(credential.error());
  const std::vector<std::string> paths = args.strings("paths");

  StowbayUploadResult result;
  for (std::size_t index = 0; index < paths.size(); ++index) {
    const std::string& path = paths[index];
    StowbayUploadProgress progress{path, upload_file_name(path), "started", index, paths.size(), {},
                                   {}};
    ctx.events.emit(kProgressEvent, write_record(progress));

    std::expected<Uploaded, std::string> outcome = std::unexpected(kNotAuthenticated);
    if (ctx.session.session_generation.copy() == session) {
      // The list as it is when this file's turn comes.
      const auto folders = files.watched_folders.copy();
      outcome = upload_one(*credential, path, progress.filename, folders, *files.announced_files);
    }
    if (outcome) {
      result.uploaded.push_back(std::move(outcome->file));
      progress.status = "completed";
      progress.file_id = std::move(outcome->file_id);
    } else {
      result.failed.push_back({path, outcome.error()});
      progress.status = "failed";
      progress.error = outcome.error();
    }
    ctx.events.emit(kProgressEvent, write_record(progress));
  }
  spdlog::info("StowBay upload complete: {} uploaded, {} failed", result.uploaded.size(),
               result.failed.size());
  result.ok = result.failed.empty();
  return answer_record(result);
}

}  // namespace qv
