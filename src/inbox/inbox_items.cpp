// The inbox listing, which also stores the unread count, and the
// acknowledgement of one item.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "inbox/inbox_commands.hpp"
#include "inbox/inbox_not_authenticated.hpp"
#include "model/inbox_records.hpp"
#include "service/service_frame.hpp"

namespace qv {

CommandResult list_inbox_items(const Args&, ServiceContext& ctx) {
  // A listing that is still on its way when the user signs out must not put
  // the old account's count back: signing out wins here as it does for the
  // sign-in replies.
  const std::uint64_t session = ctx.session.session_generation.copy();
  Json body = {{"limit", 50}, {"status", "pending"}};
  auto reply = call_service(ctx.session, kInboxNotAuthenticated,
                            {"POST", "/bridge/inbox/list", write_json(body)});
  if (!reply) return fail(reply.error());
  auto listing = read_style_logged<InboxListResponse>(*reply, "Inbox list failed");
  if (!listing) return fail(listing.error());

  std::vector<InboxItem> items = std::move(listing->items).value_or(std::vector<InboxItem>{});
  auto pending = std::count_if(items.begin(), items.end(),
                               [](const InboxItem& item) { return item.status == "pending"; });
  const auto count = static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(pending, UINT32_MAX));
  // Under session_generation, so that a sign-out cannot come between the
  // check and the store (the order: service/lock_ranks.hpp).
  ctx.session.session_generation.with([&](std::uint64_t current) {
    if (current == session) ctx.session.agent_unread.set(count);
  });
  return answer_record(items);
}

CommandResult ack_inbox_item(const Args& args, ServiceContext& ctx) {
  Json body = {{"ids", Json::array({args.str("itemId")})}};
  auto reply = call_service(ctx.session, kInboxNotAuthenticated,
                            {"POST", "/bridge/inbox/ack", write_json(body)});
  if (!reply) return fail(reply.error());
  auto ack = read_style<InboxAckResponse>(*reply);
  if (!ack) return fail(ack.error());
  return answer_record(*ack);
}

}  // namespace qv
