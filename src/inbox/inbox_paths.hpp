// The service paths and texts that the inbox and notification commands share.
#pragma once

namespace qv {

// The no-credential text of the inbox and notification commands.
inline constexpr char kInboxNotAuthenticated[] = "Not authenticated";

}  // namespace qv
