// Connected apps: the toolkits that can be connected with the user's accounts
// of them, one toolkit's details, starting a connection (the page opens the
// returned authorisation URL) and removing a connected account.
#include "inbox/inbox_commands.hpp"
#include "model/connected_app_records.hpp"
#include "service/service_frame.hpp"
#include "service/text_rules.hpp"

namespace qv {

CommandResult list_composio_toolkits(const Args&, ServiceContext& ctx) {
  auto reply = call_service(ctx.session, kNotAuthenticated, {"GET", "/app/composio/toolkits"});
  if (!reply) return fail(reply.error());
  auto value = read_style_json(*reply);
  if (!value) return fail(value.error());
  // One toolkit that does not read empties the whole list, silently: the
  // panel then shows nothing rather than a part.
  std::vector<ComposioToolkit> toolkits;
  if (value->is_object()) {
    if (auto member = value->find("toolkits"); member != value->end()) {
      toolkits = read_as<std::vector<ComposioToolkit>>(to_document(*member))
                     .value_or(std::vector<ComposioToolkit>{});
    }
  }
  return answer_record(toolkits);
}

CommandResult get_composio_toolkit_details(const Args& args, ServiceContext& ctx) {
  std::string path =
      "/app/composio/toolkit-details?toolkit=" + percent_encode(args.str("toolkitSlug"));
  auto reply = call_service(ctx.session, kNotAuthenticated, {"GET", path});
  if (!reply) return fail(reply.error());
  auto value = read_style_json(*reply);
  if (!value) return fail(value.error());
  return answer_value(*value);
}

CommandResult connect_composio_app(const Args& args, ServiceContext& ctx) {
  Json body = {{"platform", "desktop"}, {"toolkit", args.str("toolkitSlug")}};
  auto reply = call_service(ctx.session, kNotAuthenticated,
                            {"POST", "/app/composio/connect", write_json(body)});
  if (!reply) return fail(reply.error());
  Json value = body_value(*reply);
  if (!reply->success()) return fail(json_first_error(value, "Failed to create connection link"));
  if (value.is_object()) {
    if (auto url = value.find("redirectUrl"); url != value.end() && url->is_string())
      return answer_value(*url);
  }
  return fail("No redirect URL returned");
}

CommandResult disconnect_composio_app(const Args& args, ServiceContext& ctx) {
  Json body = {{"connectedAccountId", args.str("connectedAccountId")}};
  auto reply = call_service(ctx.session, kNotAuthenticated,
                            {"POST", "/app/composio/disconnect", write_json(body)});
  if (!reply) return fail(reply.error());
  return action_style(*reply, "Failed to disconnect app");
}

}  // namespace qv
