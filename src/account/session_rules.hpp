// The native session: the stored credential and e-mail, and the rule that
// signing out wins over a sign-in reply still on its way. The functions here
// hold session_generation while they change the credential and the e-mail,
// so that a sign-out cannot slip between a reply's check and its store (the
// order: service/lock_ranks.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "service/session_state.hpp"

namespace qv {

// Noted by a code exchange, refresh or the older login before it sends.
std::uint64_t session_started(SessionState& state);

// Stores a sign-in reply's credential, and its e-mail when it has one, unless
// the session was ended after `started`. Answers whether it stored.
bool store_signin_credential(SessionState& state, std::uint64_t started, const std::string& token,
                             const std::optional<std::string>& email);

// Stores a credential and e-mail given directly (a restored session, an API
// key).
void store_credential(SessionState& state, const std::string& token, const std::string& email);

// Ends the session: no credential and no e-mail at all, no unread count, and
// sign-in replies already on their way are not kept.
void end_session(SessionState& state);

}  // namespace qv
