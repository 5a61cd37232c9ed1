// The text the inbox and notification commands answer without a credential.
#pragma once

namespace qv {

// The no-credential text of the inbox and notification commands.
inline constexpr char kInboxNotAuthenticated[] = "Not authenticated";

}  // namespace qv
