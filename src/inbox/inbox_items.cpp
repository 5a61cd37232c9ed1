// The inbox listing, which also stores the unread count, and the
// acknowledgement of one item.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "inbox/inbox_commands.hpp"
#include "inbox/inbox_not_authenticated.hpp"
#include "main/service_frame.hpp"
#include "model/inbox_records.hpp"

namespace qv {

CommandResult list_inbox_items(const Args&, CommandContext& ctx) {
  Json body = {{"limit", 50}, {"status", "pending"}};
  auto reply = call_service(ctx.state, kInboxNotAuthenticated,
                            {"POST", "/bridge/inbox/list", write_json(body)});
  if (!reply) return fail(reply.error());
  auto listing = read_style_logged<InboxListResponse>(*reply, "Inbox list failed");
  if (!listing) return fail(listing.error());

  std::vector<InboxItem> items = std::move(listing->items).value_or(std::vector<InboxItem>{});
  auto pending = std::count_if(items.begin(), items.end(),
                               [](const InboxItem& item) { return item.status == "pending"; });
  ctx.state.agent_unread.set(
      static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(pending, UINT32_MAX)));
  return answer_record(items);
}

CommandResult ack_inbox_item(const Args& args, CommandContext& ctx) {
  Json body = {{"ids", Json::array({args.str("itemId")})}};
  auto reply = call_service(ctx.state, kInboxNotAuthenticated,
                            {"POST", "/bridge/inbox/ack", write_json(body)});
  if (!reply) return fail(reply.error());
  auto ack = read_style<InboxAckResponse>(*reply);
  if (!ack) return fail(ack.error());
  return answer_record(*ack);
}

}  // namespace qv
