// The protected session store: the page's session object kept in the user's
// keyring (Secret Service, through libsecret), as JSON text under the schema
// "io.quorvane.desktop.Session". It is kept nowhere else: without a Secret
// Service every operation fails with a readable error and nothing is written.
//
// The operations run as jobs of the keyring worker (account/keyring_worker),
// one at a time in the order issued, each call within its time limit. A
// keyring that is locked is asked to unlock (the user's prompt) before
// anything else, since a collection locked since it was loaded lists none of
// its items; if it stays locked the operation says so, never "nothing
// stored", and a removal is checked afterwards: it never answers success
// while the entry is still there. A keyring service that went away and came
// back is reached again on a new connection. The stored text is never
// logged and never appears in an error.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "account/keyring_worker.hpp"
#include "service/command_args.hpp"
#include "service/command_result.hpp"

namespace qv {

inline constexpr char kSessionSchemaName[] = "io.quorvane.desktop.Session";

// The answers the page tells apart. Any other failure reads
// "Secure session storage (the system keyring) is unavailable: {message}".
inline constexpr char kKeyringLocked[] =
    "Secure session storage (the system keyring) is locked and was not unlocked";
inline constexpr char kKeyringNoAnswer[] =
    "Secure session storage (the system keyring) does not answer";
inline constexpr char kNoKeyring[] =
    "Secure session storage is not available: this system has no keyring (Secret Service)";

// Each runs on the keyring worker's thread, as (part of) a job.

// The stored text, or none when nothing is stored.
std::expected<std::optional<std::string>, std::string> read_protected_text(KeyringCalls& keyring);

// Stores text, replacing what was stored.
std::expected<void, std::string> write_protected_text(KeyringCalls& keyring,
                                                      const std::string& text);

// Removes the stored text; removing nothing succeeds.
std::expected<void, std::string> remove_protected_text(KeyringCalls& keyring);

// The page's three commands; the dispatch runs them as keyring jobs.
CommandResult read_protected_session(const Args& args, KeyringCalls& keyring);
CommandResult write_protected_session(const Args& args, KeyringCalls& keyring);
CommandResult remove_protected_session(const Args& args, KeyringCalls& keyring);

}  // namespace qv
