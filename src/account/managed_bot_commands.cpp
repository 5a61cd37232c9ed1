// Managed-bot creation: filing a request for a new agent and polling it. The
// service's replies are passed on unchanged; its two refusals that the user
// must act on become short codes the page recognises.
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "account/account_commands.hpp"
#include "service/service_frame.hpp"

namespace qv {

namespace {

bool member_is_true(const Json& reply, const char* key) {
  auto it = reply.find(key);
  return it != reply.end() && it->is_boolean() && it->get<bool>();
}

// A member that is a JSON integer within the signed 64-bit range, else the
// fallback (fractions, exponents, strings of digits and null included).
std::int64_t member_i64(const Json& reply, const char* key, std::int64_t fallback) {
  auto it = reply.find(key);
  if (it == reply.end()) return fallback;
  if (it->is_number_unsigned()) {
    auto n = it->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return fallback;
    return static_cast<std::int64_t>(n);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return fallback;
}

std::string creation_failure(const Json& reply) {
  if (reply.is_object()) {
    if (member_is_true(reply, "requires_telegram_link")) return "TELEGRAM_REQUIRED";
    if (member_is_true(reply, "requires_quantity_confirmation")) {
      return fmt::format("QUANTITY_CONFIRM:{}:{}", member_i64(reply, "current_quantity", 0),
                         member_i64(reply, "required_quantity", 1));
    }
  }
  return json_first_error(reply, "Failed to create agent");
}

}  // namespace

CommandResult request_managed_bot_agent(const Args& args, ServiceContext& ctx) {
  auto name = args.str("name");
  Json body = {
      {"agentName", name},
      {"suggestedName", name},
      {"suggestedUsername", args.str("suggestedUsername")},
      {"roleSlugs", args.strings("roleSlugs")},
      {"confirmQuantityIncrease", args.opt_bool("confirmQuantityIncrease").value_or(false)}};
  if (auto descriptor = args.opt_str("functionalityDescriptor")) {
    body["functionalityDescriptor"] = *descriptor;
  }
  auto reply =
      send_signed_in(ctx.session, "POST", "/app/managed-bots/requests", {}, write_json(body));
  if (!reply) return fail(reply.error());
  Json value = body_value(*reply);
  if (reply->success()) return answer_value(value);
  return fail(creation_failure(value));
}

CommandResult poll_managed_bot_request(const Args& args, ServiceContext& ctx) {
  auto reply =
      send_signed_in(ctx.session, "GET", "/app/managed-bots/requests/{}", {args.str("requestId")});
  if (!reply) return fail(reply.error());
  auto value = read_style_json(*reply);
  if (!value) return fail(value.error());
  return answer_value(*value);
}

}  // namespace qv
