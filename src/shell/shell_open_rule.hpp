// Which addresses the page may have opened in the system's default program:
// a mail address, a telephone number, or a web address over http or https.
#pragma once

#include <optional>
#include <string_view>

namespace qv {

// The rule "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+": the prefix, at least
// one word character, and at least one further character that is not a line
// end. Checked in one pass over the address, whatever its length.
bool shell_open_allowed(std::string_view url);

enum class ShellOpenRefusal {
  kControlCharacter,  // C0, DEL or C1
  kDirectionControl,  // U+061C, U+200E, U+200F, U+202A–U+202E, U+2066–U+2069
  // The rule above, part by part:
  kSchemeNotOpened,    // none of its four prefixes
  kNoWordAfterScheme,  // "https://[::1]/", "tel:+123", "https://" alone
  kNothingAfterWord,   // "https://a", or a line end after the word character
};

// Why an address is not opened, or nothing when it may be. Beyond the rule,
// an address holding a control or direction-control character is refused:
// what the browser would receive could differ from what the user was shown.
std::optional<ShellOpenRefusal> shell_open_refusal(std::string_view url);

// The reason as the page shows it, e.g. "it holds a control character".
std::string_view refusal_reason(ShellOpenRefusal refusal);

// Whether the refusal's message may show the address: not when it holds
// characters that would change how the message reads.
bool repeats_address(ShellOpenRefusal refusal);

}  // namespace qv
