// The native session: the stored credential and e-mail, and the rules for
// credential work still on its way (a code exchange, refresh or older login
// waiting for its reply): signing out wins over it, and so does a later
// sign-in. The functions here hold session_generation while they change the
// credential and the e-mail, so that a sign-out or a sign-in cannot slip
// between a reply's check and its store (the order: service/lock_ranks.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "service/session_state.hpp"

namespace qv {

// What a stored credential is to the credential work begun before it. A
// sign-in's (code exchange, older login, API key) starts another account's
// session, or the same account's anew: it ends that work. A renewal's
// (refresh, the page's own restored session) keeps the session it renews.
enum class CredentialSource { kSignIn, kRenewal };

// Noted by a code exchange, refresh or the older login before it sends.
std::uint64_t session_started(SessionState& state);

// Stores a reply's credential, and its e-mail when it has one, unless the
// session was ended, or a sign-in stored its credential, after `started`.
// Answers whether it stored.
bool store_signin_credential(SessionState& state, std::uint64_t started, const std::string& token,
                             const std::optional<std::string>& email, CredentialSource source);

// Stores a credential and e-mail given directly (an API key, a restored
// session).
void store_credential(SessionState& state, const std::string& token, const std::string& email,
                      CredentialSource source);

// Ends the session: no credential and no e-mail at all, no unread count, and
// credential work already on its way is not kept.
void end_session(SessionState& state);

}  // namespace qv
