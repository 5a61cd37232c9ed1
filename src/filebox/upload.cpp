// upload_to_stowbay: files sent one after the other, each streamed from disk
// as its own multipart request, with a progress event when each starts and
// when it ends.
//
// A path the folder watcher announced sends the file it announced: looked at
// without following a link, and the file opened must be that same file, or
// nothing is sent. Every other path is one the user named (a dialog, a drop,
// a confirmed link or command line) and is followed wherever it leads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "filebox/filebox_commands.hpp"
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
std::optional<std::string> unsendable(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "Not a regular file";
  if (st.st_size > kMaxUploadBytes)
    return fmt::format("File too large ({} bytes, max 500 MB)", st.st_size);
  return std::nullopt;
}

constexpr char kNowALink[] =
    "Not sent: the file that arrived in the watched folder was replaced by a symbolic link";
constexpr char kNotTheSameFile[] =
    "Not sent: this is no longer the file that arrived in the watched folder";

// One file's request and its outcome: the uploaded entry and the reply's id
// as received, or the failure text.
struct Uploaded {
  StowbayUploadedFile file;
  std::optional<std::string> file_id;
};

std::expected<Uploaded, std::string> upload_one(const std::string& credential,
                                                const std::string& path, const std::string& name,
                                                std::optional<FileIdentity> announced) {
  struct stat st {};
  if (int err = path_status(path, st, !announced))
    return std::unexpected("Cannot read file: " + os_error_text(err));
  if (S_ISLNK(st.st_mode)) return std::unexpected(kNowALink);
  if (auto why = unsendable(st)) return std::unexpected(*why);
  std::string content_type = upload_content_type(name);

  // Opened without blocking (a file swapped for a pipe meanwhile must not
  // hang the upload); the length announced is that of the file actually
  // opened, and it is checked again.
  const int no_link = announced ? O_NOFOLLOW : 0;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | no_link));
  if (fd.get() < 0 && announced && errno == ELOOP) return std::unexpected(kNowALink);
  if (fd.get() < 0) return std::unexpected("Failed to open file: " + os_error_text(errno));
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0)
    return std::unexpected("Failed to read file metadata: " + os_error_text(errno));
  // The same file, whichever way its name now leads (a parent folder
  // swapped for a link included).
  if (announced && identity_of(opened) != *announced) return std::unexpected(kNotTheSameFile);
  if (auto why = unsendable(opened)) return std::unexpected(*why);
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  ServiceRequest request{"POST", "/desktop/stowbay/upload"};
  request.client = ClientKind::kUpload;
  request.multipart =
      MultipartFile{"files", name, content_type, fd.get(), opened.st_size, kUploadChunkBytes};

  auto reply = send_service(credential, request);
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
      const auto announced = files.announced_files->find(path);
      outcome = upload_one(*credential, path, progress.filename, announced);
      if (announced) files.announced_files->forget(path, *announced);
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
