// Notes kept on an agent: list, create, delete.
#include "account/account_commands.hpp"
#include "model/team_records.hpp"
#include "service/service_frame.hpp"

namespace qv {

// Fails only when the request gets no reply or read_style_json rejects it; a value that is not an
// object, or has no "notes" member, still answers an empty list.
CommandResult list_agent_notes(const Args& args, ServiceContext& ctx) {
  auto reply =
      send_signed_in(ctx.session, "GET", "/app/team/agents/{}/notes", {args.str("agentId")});
  if (!reply) return fail(reply.error());
  auto value = read_style_json(*reply);
  if (!value) return fail(value.error());
  std::vector<AgentNote> notes;
  if (value->is_object()) {
    if (auto it = value->find("notes"); it != value->end()) {
      // A faulty note empties the whole list: a partial list would look complete.
      notes = read_as<std::vector<AgentNote>>(to_document(*it)).value_or(std::vector<AgentNote>{});
    }
  }
  return answer_record(notes);
}

CommandResult create_agent_note(const Args& args, ServiceContext& ctx) {
  // The page's argument is named "text", while the request body carries it as "content".
  Json body = {{"content", args.str("text")}};
  auto reply = send_signed_in(ctx.session, "POST", "/app/team/agents/{}/notes",
                              {args.str("agentId")}, write_json(body));
  if (!reply) return fail(reply.error());
  return action_style(*reply, "Failed to create note");
}

CommandResult delete_agent_note(const Args& args, ServiceContext& ctx) {
  // The ids fill the path's placeholders in order, agent first: agent a1 and note n2 give
  // /app/team/agents/a1/notes/n2.
  auto reply = send_signed_in(ctx.session, "DELETE", "/app/team/agents/{}/notes/{}",
                              {args.str("agentId"), args.str("noteId")});
  // Without a reply there is nothing to dereference, so the send error is returned before
  // action_style reads the reply.
  if (!reply) return fail(reply.error());
  return action_style(*reply, "Failed to delete note");
}

}  // namespace qv
