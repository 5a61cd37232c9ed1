// Which addresses the page may open in the default program.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shell/shell_open_rule.hpp"

namespace qv {
namespace {

TEST(ShellOpenRule, OpensMailTelephoneAndWebAddressesOnly) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://quorvane.com/docs", true},
      {"http://example.com", true},
      {"https://t.me/some_bot", true},
      {"mailto:someone@example.com", true},
      {"tel:+123", false},  // "+" is not a word character
      {"tel:0123", true},
      {"https://a", false},  // needs a further character after the word character
      {"https://ab", true},
      {"https:///path", false},
      {"HTTPS://example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"quorvane://auth/callback", false},
      {" https://example.com", false},
      {"ftp://example.com", false},
      {"", false},
      {"https://x\n", false},  // "." does not match a line end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell_open_allowed(c.url), c.allowed) << c.url;
    EXPECT_EQ(shell_open_refusal(c.url).has_value(), !c.allowed) << c.url;
  }
}

// The matcher of the standard library recursed once per character, so a
// service link of some 26,000 characters overflowed the window thread's
// stack.
TEST(ShellOpenRule, AnswersALinkOfAMegabyte) {
  const std::string tail(1 << 20, 'a');
  EXPECT_TRUE(shell_open_allowed("https://example.com/" + tail));
  EXPECT_TRUE(shell_open_allowed("mailto:" + tail));
  EXPECT_FALSE(shell_open_allowed("file:///" + tail));
  EXPECT_FALSE(shell_open_refusal("https://example.com/" + tail).has_value());
  EXPECT_EQ(shell_open_refusal("https://example.com/" + tail + "\t"),
            ShellOpenRefusal::kControlCharacter);
}

// What the browser would receive must be what the user could read: control
// and direction-control characters anywhere refuse an address the rule
// itself lets through.
TEST(ShellOpenRule, RefusesControlAndDirectionCharacters) {
  struct Case {
    std::string url;
    std::optional<ShellOpenRefusal> refusal;
  };
  using enum ShellOpenRefusal;
  const Case cases[] = {
      {"https://example.com/a\tb", kControlCharacter},
      {"https://example.com/a\nb", kControlCharacter},
      {"https://example.com/a\rb", kControlCharacter},
      {std::string("https://example.com/a\0b", 23), kControlCharacter},
      {"https://example.com/\x7f", kControlCharacter},
      {"https://example.com/\u0085", kControlCharacter},  // NEL, a C1 control
      {"https://example.com/\u061c", kDirectionControl},
      {"https://example.com/\u200e", kDirectionControl},
      {"https://example.com/\u200f", kDirectionControl},
      {"https://example.com/\u202a", kDirectionControl},
      {"https://example.com/fdp.\u202eexe", kDirectionControl},
      {"https://example.com/\u2066", kDirectionControl},
      {"https://example.com/\u2069", kDirectionControl},
      {"javascript:alert(1)", kSchemeNotOpened},
      // Neighbours of the controls are ordinary text.
      {"https://example.com/\u00a0\u200d\u2010\u202f\u206a\u061b", std::nullopt},
      {"https://example.com/caf\u00e9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_open_refusal(c.url), c.refusal) << c.url;
}

// The reason a message gives is the part of the rule the address fails: a
// web address whose host is an IPv6 literal is an http or https address, and
// is refused because the rule wants a word character after the scheme.
TEST(ShellOpenRule, TheReasonNamesThePartOfTheRuleThatFails) {
  const std::string_view scheme = "only mailto:, tel:, http:// and https:// addresses are opened";
  const std::string_view word =
      "after its scheme an address must begin with an ASCII letter, a digit or \"_\"";
  const std::string_view short_text =
      "after its scheme an address must hold at least two characters";
  struct Case {
    const char* url;
    std::string_view reason;
  };
  const Case cases[] = {
      {"https://[::1]:8080/", word},
      {"http://[fe80::1%25eth0]/", word},
      {"tel:+123", word},
      {"https:///path", word},
      {"mailto:", word},
      {"https://a", short_text},
      {"tel:1", short_text},
      {"file:///etc/passwd", scheme},
      {"HTTPS://example.com", scheme},
      {"", scheme},
  };
  for (const auto& c : cases) {
    const auto refusal = shell_open_refusal(c.url);
    ASSERT_TRUE(refusal.has_value()) << c.url;
    EXPECT_EQ(refusal_reason(*refusal), c.reason) << c.url;
  }
}

// A message repeats the address only when it holds nothing that would change
// how the message reads.
TEST(ShellOpenRule, AMessageRepeatsOnlyAnAddressWithoutControls) {
  using enum ShellOpenRefusal;
  for (auto refusal : {kSchemeNotOpened, kNoWordAfterScheme, kNothingAfterWord}) {
    EXPECT_TRUE(repeats_address(refusal));
  }
  EXPECT_FALSE(repeats_address(kControlCharacter));
  EXPECT_FALSE(repeats_address(kDirectionControl));
}

}  // namespace
}  // namespace qv
