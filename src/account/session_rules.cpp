#include "account/session_rules.hpp"

namespace qv {

std::uint64_t session_started(SessionState& state) {
  return state.session_generation.copy();
}

bool store_signin_credential(SessionState& state, std::uint64_t started, const std::string& token,
                             const std::optional<std::string>& email) {
  return state.session_generation.with([&](std::uint64_t& generation) {
    if (generation != started) return false;
    state.auth_token.set(token);
    if (email) state.user_email.set(*email);
    return true;
  });
}

void store_credential(SessionState& state, const std::string& token, const std::string& email) {
  // Under the session's lock, so that an ending session never leaves half
  // of a stored one behind.
  state.session_generation.with([&](std::uint64_t&) {
    state.auth_token.set(token);
    state.user_email.set(email);
  });
}

void end_session(SessionState& state) {
  state.session_generation.with([&](std::uint64_t& generation) {
    ++generation;
    state.auth_token.set(std::nullopt);
    state.user_email.set(std::nullopt);
  });
  state.agent_unread.set(0);
}

}  // namespace qv
