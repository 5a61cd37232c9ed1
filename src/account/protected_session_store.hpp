// The protected session store: the page's session object kept in the user's
// keyring (Secret Service, through libsecret), as JSON text under the schema
// "io.quorvane.desktop.Session". It is kept nowhere else: without a Secret
// Service every operation fails with a readable error and nothing is written.
// A keyring that is locked and stays locked (the user cancelled the unlock
// prompt) is an error that says so, never "nothing stored"; a keyring service
// that went away and came back is reached again. The stored text is never
// logged and never appears in an error.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace qv {

inline constexpr char kSessionSchemaName[] = "io.quorvane.desktop.Session";

// The stored text, or none when nothing is stored.
std::expected<std::optional<std::string>, std::string> read_protected_text();

// Stores text, replacing what was stored.
std::expected<void, std::string> write_protected_text(const std::string& text);

// Removes the stored text; removing nothing succeeds, leaving a locked entry
// behind does not.
std::expected<void, std::string> remove_protected_text();

}  // namespace qv
