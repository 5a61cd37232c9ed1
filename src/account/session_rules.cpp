#include "account/session_rules.hpp"

namespace qv {

namespace {

// Under the session's lock, so that an ending session never leaves half of a
// stored one behind. A sign-in moves the session on: work noted before it no
// longer matches.
void store_locked(SessionState& state, std::uint64_t& generation, const std::string& token,
                  const std::optional<std::string>& email, CredentialSource source) {
  state.auth_token.set(token);
  if (email) state.user_email.set(*email);
  if (source == CredentialSource::kSignIn) ++generation;
}

}  // namespace

std::uint64_t session_started(SessionState& state) {
  return state.session_generation.copy();
}

bool store_signin_credential(SessionState& state, std::uint64_t started, const std::string& token,
                             const std::optional<std::string>& email, CredentialSource source) {
  return state.session_generation.with([&](std::uint64_t& generation) {
    if (generation != started) return false;
    store_locked(state, generation, token, email, source);
    return true;
  });
}

void store_credential(SessionState& state, const std::string& token, const std::string& email,
                      CredentialSource source) {
  state.session_generation.with(
      [&](std::uint64_t& generation) { store_locked(state, generation, token, email, source); });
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
