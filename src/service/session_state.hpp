// The service layer's part of the one shared state (AppState, put together
// in src/commands): the session. Each value has its own lock; a lock is
// taken only to copy, read or replace its value, never across a network
// wait. Where two are needed, session_generation is locked before
// auth_token, user_email or agent_unread (so that a sign-out cannot slip
// between a reply's check and its store); no other code holds two of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "service/guarded.hpp"

namespace qv {

struct SessionState {
  // Lock ranks (checked: see guarded.hpp): a lock is taken only after those
  // of lower rank.
  //
  // The bearer credential. An empty string is a stored value; clearing the
  // session leaves none at all.
  Guarded<std::optional<std::string>> auth_token{LockRank{20, "auth_token"}};
  Guarded<std::optional<std::string>> user_email{LockRank{21, "user_email"}};
  Guarded<std::uint32_t> agent_unread{LockRank{22, "agent_unread"}};
  // Counts the ends of sessions: sign-outs, and sign-ins that store their
  // credential. Credential work (and the inbox listing, for the unread count;
  // an upload, for its next file) notes it before it sends and keeps what it
  // got only when the session did not end in between.
  Guarded<std::uint64_t> session_generation{LockRank{10, "session_generation"}};
};

}  // namespace qv
