// The service layer's part of the one shared state (AppState, put together
// in src/commands): the session. Each value has its own lock, ranked in the
// one order of service/lock_ranks.hpp, which also names the code that holds
// two of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "service/guarded.hpp"
#include "service/lock_ranks.hpp"

namespace qv {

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
};

}  // namespace qv
