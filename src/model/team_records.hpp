// Records of the user's team: one agent, the agents listing reply that carries
// them, and one note kept on an agent. The listing reply is read from the
// reply text (a repeated key fails it); notes are read from an already parsed
// value (a repeated key has kept its last value).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/record.hpp"

namespace qv {

struct DesktopAgent {
  std::string id;
  std::optional<std::string> display_name;
  std::optional<std::string> bot_username;
  std::optional<std::string> status;
  std::optional<std::string> setup_step;
  std::optional<std::string> agent_id;
  std::optional<std::string> agent_nickname;
  std::optional<std::vector<std::string>> role_slugs;
  std::optional<std::string> functionality_descriptor;
};

template <>
struct RecordSpec<DesktopAgent> {
  using R = DesktopAgent;
  static constexpr std::string_view name = "DesktopAgent";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("display_name", &R::display_name),
      field("bot_username", &R::bot_username), field("status", &R::status),
      field("setup_step", &R::setup_step), field("agent_id", &R::agent_id),
      field("agent_nickname", &R::agent_nickname), field("role_slugs", &R::role_slugs),
      field("functionality_descriptor", &R::functionality_descriptor));
};

// Read only: nothing but its agent list leaves the program.
struct DesktopAgentsResponse {
  bool ok = false;
  std::optional<std::vector<DesktopAgent>> agents;
};

template <>
struct RecordSpec<DesktopAgentsResponse> {
  using R = DesktopAgentsResponse;
  static constexpr std::string_view name = "DesktopAgentsResponse";
  static constexpr auto fields = std::make_tuple(field("ok", &R::ok), field("agents", &R::agents));
};

struct AgentNote {
  std::string id;
  std::optional<std::string> content;
  std::optional<std::string> created_at;
  std::optional<std::string> created_by_email;
  std::optional<bool> can_delete;
};

template <>
struct RecordSpec<AgentNote> {
  using R = AgentNote;
  static constexpr std::string_view name = "AgentNote";
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("content", &R::content), field("created_at", &R::created_at),
      field("created_by_email", &R::created_by_email), field("can_delete", &R::can_delete));
};

}  // namespace qv
