// The file-box actions on stored files: download and open a copy, share,
// unshare, unshare all, delete.
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "filebox/download_folder.hpp"
#include "filebox/filebox_commands.hpp"
#include "filebox/open_in_program.hpp"
#include "model/filebox_records.hpp"
#include "service/service_frame.hpp"

namespace qv {

namespace {

// Credential and the id as a path segment, or the command's error: the
// download builds its own request (streamed body, its own time limit).
struct Target {
  std::string credential;
  std::string id_segment;
};

std::expected<Target, std::string> target_of(const Args& args, ServiceContext& ctx) {
  auto credential = copy_credential(ctx.session);
  if (!credential) return std::unexpected(credential.error());
  auto segment = path_segment(args.str("id"));
  if (!segment) return std::unexpected(segment.error());
  return Target{std::move(*credential), std::move(*segment)};
}

// Share and unshare: the updated entry of the reply.
CommandResult share_action(const Args& args, ServiceContext& ctx, const char* method) {
  auto reply =
      send_signed_in(ctx.session, method, "/desktop/stowbay/files/{}/share", {args.str("id")});
  if (!reply) return fail(reply.error());
  auto shared = read_style<StowbayShareResponse>(*reply);
  if (!shared) return fail(shared.error());
  if (!shared->file) return fail("No file in response");
  return answer_record(*shared->file);
}

// Why a 2xx reply does not carry the file, for the statuses that never do:
// 204 and 205 have no body, and 206 is a part (never asked for). None for
// the others.
std::optional<std::string_view> not_the_file(int status) {
  switch (status) {
    case 204:
    case 205:
      return "the reply carries no file";
    case 206:
      return "the reply is not the whole file";
    default:
      return std::nullopt;
  }
}

}  // namespace

CommandResult open_stowbay_file(const Args& args, ServiceContext& ctx) {
  auto target = target_of(args, ctx);
  if (!target) return fail(target.error());
  // A name that cannot be saved fails before the body is fetched.
  auto place = download_target(args.str("id"), args.str("filename"));
  if (!place) return fail(place.error());

  ServiceRequest request{"GET",
                         fmt::format("/desktop/stowbay/files/{}/download", target->id_segment)};
  request.timeout = kDownloadRequestTimeout;
  // A copy is kept only when the reply shows its end: over HTTP/1.1 a length
  // or chunks do, where HTTP/2, which HTTPS would negotiate, lets a cut
  // stream pass for a whole one.
  request.http_1_1 = true;
  // The body streams into a temporary file beside the copy, created at the
  // first byte; a failed download leaves any earlier copy as it was. A body
  // that would leave too little free space stops the download.
  std::optional<DownloadFile> file;
  std::optional<std::string> local_error;
  request.body_sink = [&](std::string_view chunk) {
    if (!file) {
      auto created = DownloadFile::create(*place);
      if (!created) {
        local_error = created.error();
        return false;
      }
      file.emplace(std::move(*created));
    }
    auto written = file->write(chunk);
    if (!written) local_error = written.error();
    return written.has_value();
  };

  auto reply = send_service(target->credential, request);
  if (!reply) return fail(reply.error());
  if (!reply->success()) return fail(fmt::format("Download failed: HTTP {}", reply->status));
  // Whatever of such a reply was streamed stays in the temporary file, which
  // goes with `file`: the earlier copy is left as it was.
  if (auto why = not_the_file(reply->status))
    return fail(fmt::format("Download failed: HTTP {} ({})", reply->status, *why));
  if (local_error) return fail(*local_error);
  if (reply->body_failure) return fail("Read error: " + reply->body_failure->description());
  if (!file) {  // an empty body
    auto created = DownloadFile::create(*place);
    if (!created) return fail(created.error());
    file.emplace(std::move(*created));
  }
  // A reply that ends with the connection cannot show that the whole file
  // came: its copy is kept only where no earlier copy would be lost to it.
  std::optional<std::string> if_earlier;
  if (!reply->end_marked) {
    if_earlier =
        fmt::format("Read error: {} (the reply did not mark its end; the earlier copy is kept)",
                    HttpFailure{HttpFailure::Kind::kBody, reply->url}.description());
  }
  auto path = file->commit(if_earlier);
  if (!path) return fail(path.error());
  if (auto opened = open_in_program(*path); !opened)
    return fail("Failed to open file: " + opened.error());
  return answer_value(Json(*path));
}

CommandResult share_stowbay_file(const Args& args, ServiceContext& ctx) {
  return share_action(args, ctx, "POST");
}

CommandResult unshare_stowbay_file(const Args& args, ServiceContext& ctx) {
  return share_action(args, ctx, "DELETE");
}

CommandResult unshare_all_stowbay_files(const Args&, ServiceContext& ctx) {
  auto reply =
      call_service(ctx.session, kNotAuthenticated, {"POST", "/desktop/stowbay/share/disable-all"});
  if (!reply) return fail(reply.error());
  auto disabled = read_style<StowbayDisableAllResponse>(*reply);
  if (!disabled) return fail(disabled.error());
  return answer_value(Json(disabled->disabled));
}

CommandResult delete_stowbay_file(const Args& args, ServiceContext& ctx) {
  auto reply = send_signed_in(ctx.session, "DELETE", "/desktop/stowbay/files/{}", {args.str("id")});
  if (!reply) return fail(reply.error());
  if (!reply->success()) return fail(fmt::format("API error: HTTP {}", reply->status));
  return answer_null();
}

}  // namespace qv
