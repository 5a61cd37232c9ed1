// Which addresses the page may open in the default program.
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
  for (const auto& c : cases) EXPECT_EQ(shell_open_allowed(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace qv
