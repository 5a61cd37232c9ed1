// upload_to_stowbay: files sent one after the other, each streamed from disk
// as its own multipart request, with a progress event when each starts and
// when it ends.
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

// One file's request and its outcome: the uploaded entry and the reply's id
// as received, or the failure text.
struct Uploaded {
  StowbayUploadedFile file;
  std::optional<std::string> file_id;
};

std::expected<Uploaded, std::string> upload_one(const std::string& credential,
                                                const std::string& path, const std::string& name) {
  struct stat st {};
  if (int err = path_status(path, st))
    return std::unexpected("Cannot read file: " + os_error_text(err));
  if (auto why = unsendable(st)) return std::unexpected(*why);
  std::string content_type = upload_content_type(name);

  // Opened without blocking (a file swapped for a pipe meanwhile must not
  // hang the upload); the length announced is that of the file actually
  // opened, and it is checked again.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::unexpected("Failed to open file: " + os_error_text(errno));
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0)
    return std::unexpected("Failed to read file metadata: " + os_error_text(errno));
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

CommandResult upload_to_stowbay(const Args& args, ServiceContext& ctx) {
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
    if (ctx.session.session_generation.copy() == session)
      outcome = upload_one(*credential, path, progress.filename);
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
