// The native session: the stored credential and e-mail, the tokens known to
// belong to it, and the rules for credential work still on its way (a code
// exchange, refresh, older login or sign-out waiting for its reply):
// - signing out wins over it, and so does a later sign-in;
// - a refresh stores only while the refresh token it renewed is still the
//   stored session's;
// - a sign-out at the service ends only the session it was made for, and goes
//   out with that session's access token.
// The functions here hold session_generation while they read or change the
// credential, the e-mail and the tokens, so that a sign-out or a sign-in
// cannot slip between a reply's check and its store (the order:
// service/lock_ranks.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "service/session_state.hpp"

namespace qv {

// What a credential given directly is to the credential work begun before
// it. A sign-in's (an API key) starts another account's session, or the same
// account's anew: it ends that work. A renewal's (the page's own restored
// session) keeps the session it renews.
enum class CredentialSource { kSignIn, kRenewal };

// Why a reply's credential was not stored.
enum class NotKept {
  kSessionEnded,    // a sign-out came after the work began
  kSignedInSince,   // another sign-in stored its credential after it began
  kNotTheSessions,  // a refresh whose refresh token is not the stored session's
};

// Noted by a code exchange, refresh or the older login before it sends.
std::uint64_t session_started(SessionState& state);

// A sign-in's reply (a code exchange, the older login): stores its access
// token, the refresh token that came with it when there is one, and its
// e-mail when it has one, unless the session was ended or another sign-in
// stored its credential after `started`.
std::expected<void, NotKept> store_sign_in(SessionState& state, std::uint64_t started,
                                           const std::string& access_token,
                                           const std::optional<std::string>& refresh_token,
                                           const std::optional<std::string>& email);

// A refresh's reply: stores the renewed tokens only while `renewed` (the
// refresh token the refresh was made with) is still the stored session's,
// and nothing ended the session after `started`. A credential that came
// with no refresh token seen here is renewed only when it is the page's own
// (save_session), never an API key's or the older login's.
std::expected<void, NotKept> store_renewal(SessionState& state, std::uint64_t started,
                                           const std::string& renewed, const TokenPair& reply);

// Stores a credential and e-mail given directly (an API key, a restored
// session).
void store_credential(SessionState& state, const std::string& token, const std::string& email,
                      CredentialSource source);

// A sign-out at the service, made with a refresh token: whom it is for.
struct LogoutPlan {
  // The access token of the session the refresh token belongs to, when this
  // run knows it; the request carries no credential otherwise, never another
  // session's.
  std::optional<std::string> bearer;
  // Whether the sign-out's success ends the stored session: only when the
  // refresh token is that session's (or may be: the page's own credential
  // whose refresh token was never seen here), or no session is stored.
  bool ends_stored_session = false;
  // The stored credential and the session generation when it was planned.
  std::optional<std::string> credential;
  std::uint64_t started = 0;
};

// Noted before the sign-out is sent.
LogoutPlan plan_logout(SessionState& state, const std::string& refresh_token);

// After the service confirmed the sign-out: ends the stored session when the
// sign-out was made for it and that session is still stored as it was (no
// sign-in, sign-out or other credential came since).
void end_logged_out_session(SessionState& state, const LogoutPlan& plan);

// Ends the session: no credential and no e-mail at all, no unread count, no
// tokens remembered, and credential work already on its way is not kept.
void end_session(SessionState& state);

}  // namespace qv
