// submit_to_inbox: one quick task or file to the agents' inbox.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "inbox/inbox_commands.hpp"
#include "model/inbox_records.hpp"
#include "model/inbox_submit_payload.hpp"
#include "model/read_faults.hpp"
#include "service/service_frame.hpp"

namespace qv {

namespace {

constexpr char kSubmitNotAuthenticated[] = "Not authenticated \u2014 call save_api_key first";

// An optional text the way the log shows it: None, or Some("...") with the
// text escaped so that it cannot break the line.
std::string debug_option(const std::optional<std::string>& text) {
  return text ? "Some(" + debug_quoted(*text) + ")" : "None";
}

}  // namespace

CommandResult submit_to_inbox(const Args& args, ServiceContext& ctx) {
  auto payload = args.record<InboxSubmitPayload>("payload");
  auto credential = copy_credential(ctx.session, kSubmitNotAuthenticated);
  if (!credential) return fail(credential.error());
  spdlog::info("Submitting to agent inbox: {}", debug_option(payload.source_url));

  auto reply = send_service(*credential, {"POST", "/bridge/inbox", write_record(payload)});
  if (!reply) return fail(reply.error());
  if (reply->status == 401 || reply->status == 403) return fail(kNotAuthenticated);
  if (!reply->success()) {
    // Bounded and quoted: a reply never floods the log or forges a line.
    spdlog::error("Inbox submit failed ({}): {}", reply->status,
                  debug_quoted(bounded_reply_text(*reply)));
    return fail(fmt::format("Server error: HTTP {}", reply->status));
  }
  auto created = read_style<InboxSubmitResponse>(*reply);
  if (!created) return fail(created.error());
  spdlog::info("Inbox item created: id={}", created->id ? debug_quoted(*created->id) : "?");
  return answer_record(*created);
}

}  // namespace qv
