// The agents of the user's team: the listing, the three maintenance actions,
// destroy and repurpose. Each is one signed-in request in the service frame.
#include <array>

#include "account/account_commands.hpp"
#include "model/team_records.hpp"
#include "service/service_frame.hpp"

namespace qv {

namespace {

// The maintenance actions differ only in their path and failure text.
struct AgentAction {
  // The {} stands for the agent's id: with "a1" the reset path becomes /app/team/agents/a1/reset.
  // Both views point at string literals, which live as long as the program.
  std::string_view path;
  std::string_view failure;
};

constexpr AgentAction kReset{"/app/team/agents/{}/reset", "Failed to reset agent"};
constexpr AgentAction kRepair{"/app/team/agents/{}/repair", "Failed to repair agent"};
constexpr AgentAction kReboot{"/app/team/agents/{}/instance/reboot", "Failed to reboot instance"};

// Two kinds of failure stay apart: with no reply the request's own error is returned, while a
// reply that did arrive goes to action_style together with the action's failure text.
CommandResult run_action(const AgentAction& action, const Args& args, ServiceContext& ctx) {
  auto reply = send_signed_in(ctx.session, "POST", action.path, {args.str("agentId")}, "{}");
  if (!reply) return fail(reply.error());
  return action_style(*reply, action.failure);
}

}  // namespace

CommandResult list_team_agents(const Args&, ServiceContext& ctx) {
  auto reply = send_signed_in(ctx.session, "GET", "/desktop/agents", {});
  if (!reply) return fail(reply.error());
  // A reply that cannot be read as the expected record ends in an error, unlike one that merely
  // lacks its agents, which gives an empty list below.
  auto listing = read_style<DesktopAgentsResponse>(*reply);
  if (!listing) return fail(listing.error());
  return answer_record(listing->agents.value_or(std::vector<DesktopAgent>{}));
}

CommandResult reset_agent(const Args& args, ServiceContext& ctx) {
  return run_action(kReset, args, ctx);
}

CommandResult repair_agent(const Args& args, ServiceContext& ctx) {
  return run_action(kRepair, args, ctx);
}

CommandResult reboot_agent_instance(const Args& args, ServiceContext& ctx) {
  return run_action(kReboot, args, ctx);
}

CommandResult destroy_agent(const Args& args, ServiceContext& ctx) {
  // An absent flag is sent as true; an explicit false is kept.
  Json body = {{"destroyImmediately", args.opt_bool("destroyImmediately").value_or(true)}};
  auto reply = send_signed_in(ctx.session, "POST", "/app/team/agents/{}/destroy",
                              {args.str("agentId")}, write_json(body));
  if (!reply) return fail(reply.error());
  return json_first_style(*reply, "Failed to destroy agent");
}

CommandResult repurpose_agent(const Args& args, ServiceContext& ctx) {
  // Starts as an empty object because a default Json is null: with no option given the body must
  // be written as {}, not null.
  Json body = Json::object();
  // The argument is called name, but the service's field is agentName.
  if (auto name = args.opt_str("name")) body["agentName"] = *name;
  if (auto roles = args.opt_strings("roleSlugs")) body["roleSlugs"] = *roles;
  if (auto descriptor = args.opt_str("functionalityDescriptor")) {
    body["functionalityDescriptor"] = *descriptor;
  }
  // The test asks whether the flag was given, not whether it is true, so an explicit false is sent
  // too.
  if (auto reset = args.opt_bool("resetIdentity")) body["resetIdentity"] = *reset;
  auto reply = send_signed_in(ctx.session, "POST", "/app/team/agents/{}/repurpose",
                              {args.str("agentId")}, write_json(body));
  if (!reply) return fail(reply.error());
  return json_first_style(*reply, "Failed to repurpose agent");
}

}  // namespace qv
