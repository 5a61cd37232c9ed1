// The two polls the page runs on its timers, inbox events and desktop
// notifications, and the acknowledgement of shown notifications. The native
// side keeps no cursor: it passes the page's on and hands the next one back.
#include "inbox/inbox_commands.hpp"
#include "inbox/inbox_not_authenticated.hpp"
#include "model/inbox_event_records.hpp"
#include "service/service_frame.hpp"

namespace qv {

namespace {

// Sends one poll and reads its reply.
template <class Response>
std::expected<Response, std::string> send_poll(ServiceContext& ctx, std::string_view path,
                                               const std::optional<std::string>& cursor,
                                               std::uint32_t limit,
                                               std::string_view failure_label) {
  Json body = {{"cursor", cursor ? Json(*cursor) : Json(nullptr)}, {"limit", limit}};
  auto reply = call_service(ctx.session, kInboxNotAuthenticated,
                            {"POST", std::string(path), write_json(body)});
  if (!reply) return std::unexpected(reply.error());
  return read_style_logged<Response>(*reply, failure_label);
}

// The result of a poll: the reply's list (empty when it had none) and the cursor to go on
// from (the next cursor, else the server's time, else empty).
template <class Result, class Response, class List>
Result poll_result(Response&& reply, List Response::*reply_list,
                   typename List::value_type Result::*result_list) {
  Result result;
  result.ok = reply.ok;
  result.*result_list = std::move(reply.*reply_list).value_or(typename List::value_type{});
  result.next_cursor = reply.next_cursor ? *reply.next_cursor : reply.server_time.value_or("");
  result.server_time = std::move(reply.server_time);
  return result;
}

constexpr std::uint32_t kPollLimit = 50;

}  // namespace

CommandResult poll_inbox_events(const Args& args, ServiceContext& ctx) {
  auto reply = send_poll<InboxEventsResponse>(ctx, "/bridge/inbox/events", args.opt_str("cursor"),
                                              args.opt_u32("limit").value_or(kPollLimit),
                                              "Inbox events poll failed");
  if (!reply) return fail(reply.error());
  return answer_record(poll_result<InboxEventsResult>(
      std::move(*reply), &InboxEventsResponse::events, &InboxEventsResult::events));
}

CommandResult poll_desktop_notifications(const Args& args, ServiceContext& ctx) {
  auto reply = send_poll<DesktopNotifPollResponse>(ctx, "/bridge/desktop/notifications/poll",
                                                   args.opt_str("cursor"), kPollLimit,
                                                   "Desktop notifications poll failed");
  if (!reply) return fail(reply.error());
  return answer_record(poll_result<DesktopNotifPollResult>(std::move(*reply),
                                                           &DesktopNotifPollResponse::notifications,
                                                           &DesktopNotifPollResult::notifications));
}

CommandResult ack_desktop_notifications(const Args& args, ServiceContext& ctx) {
  Json body = {{"ids", args.strings("ids")}};
  auto reply = call_service(ctx.session, kInboxNotAuthenticated,
                            {"POST", "/bridge/desktop/notifications/ack", write_json(body)});
  if (!reply) return fail(reply.error());
  auto value = read_style_json(*reply);
  if (!value) return fail(value.error());
  return answer_value(*value);
}

}  // namespace qv
