// The service layer's part of the one shared state (AppState, put together
// in src/commands): the session. Each value has its own lock, ranked in the
// one order of service/lock_ranks.hpp, which also names the code that holds
// two of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/guarded.hpp"
#include "service/lock_ranks.hpp"

namespace qv {

// An access token and the refresh token that came with it in one reply.
struct TokenPair {
  std::string access_token;
  std::string refresh_token;
};

// What the native side knows of the tokens behind the stored credential, so
// that a refresh or a sign-out made with a refresh token acts only on the
// session that token belongs to.
struct SessionTokens {
  // The pairs of this run's code exchanges and refreshes, newest last; the
  // stored credential's refresh token is the one paired with it. Earlier
  // sessions' pairs stay (a few) so that a sign-out of one of them still goes
  // out with its own access token. Forgotten when a session ends.
  std::vector<TokenPair> pairs;
  // Whether the stored credential, when no pair here holds it, may be
  // renewed by a refresh: the page's own credential (a restored session) may,
  // since the page holds its refresh token; an API key or the older login's
  // key has none, and may not.
  bool unpaired_may_renew = true;
  // The session generation that the latest sign-in's store moved to: tells a
  // sign-in from a sign-out among the ends of sessions since work began.
  std::uint64_t signed_in_at = 0;
};

struct SessionState {
  // The bearer credential. An empty string is a stored value; clearing the
  // session leaves none at all.
  Guarded<std::optional<std::string>> auth_token{kAuthTokenRank};
  Guarded<std::optional<std::string>> user_email{kUserEmailRank};
  Guarded<std::uint32_t> agent_unread{kAgentUnreadRank};
  // Counts the ends of sessions: sign-outs, and sign-ins that store their
  // credential. Credential work (and the inbox listing, for the unread count;
  // an upload, for its next file) notes it before it sends and keeps what it
  // got only when the session did not end in between.
  Guarded<std::uint64_t> session_generation{kSessionGenerationRank};
  // Changed only while session_generation is held (account/session_rules).
  Guarded<SessionTokens> session_tokens{kSessionTokensRank};
};

}  // namespace qv
