// What the program's log lines show of outside text.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "service/logging.hpp"
#include "shell/launch_args.hpp"

namespace qv {
namespace {

// Everything the program writes to standard error while `body` runs.
template <class Body>
std::string standard_error_of(Body body) {
  char path[] = "/tmp/qv-stderr-XXXXXX";
  const int file = mkstemp(path);
  EXPECT_GE(file, 0);
  const int saved = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  body();
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  lseek(file, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(file);
  unlink(path);
  return text;
}

// The line that the program's own log writes for a later launch's arguments.
std::string later_launch_line(const std::vector<std::string>& args) {
  setenv("QV_LOG_STYLE", "never", 1);
  const auto previous = spdlog::default_logger();
  const std::string written = standard_error_of([&] {
    init_logging();
    spdlog::info("Secondary launch intercepted with argv: {}", args_for_log(args));
    spdlog::default_logger()->flush();
  });
  spdlog::set_default_logger(previous);
  unsetenv("QV_LOG_STYLE");
  return written;
}

// A web page can start a later launch with a link of its choosing: what that
// link holds must not write lines of its own into the log or turn the line
// around, whichever kind of control it uses.
TEST(Logging, ALaterLaunchsArgumentsReachTheLogOnOneLineWithTheirControlsEscaped) {
  const std::vector<std::string> args = {
      "/usr/bin/app",
      "quorvane://composio/connected\u0085[info] Login successful",
      "quorvane://x/\u202egnp.exe",
      "quorvane://x/\u009b31m\u061c\u200e\u200f\u2066\u2069",
  };
  const std::string written = later_launch_line(args);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.find('\n'), written.size() - 1) << written;  // one line
  for (const char* raw :
       {"\u0085", "\u202e", "\u009b", "\u061c", "\u200e", "\u200f", "\u2066", "\u2069"}) {
    EXPECT_EQ(written.find(raw), std::string::npos) << written;
  }
  EXPECT_NE(
      written.find(R"(["/usr/bin/app", "quorvane://composio/connected\u{85}[info] Login)"
                   " successful\", \"quorvane://x/\\u{202e}gnp.exe\", "
                   "\"quorvane://x/\\u{9b}31m\\u{61c}\\u{200e}\\u{200f}\\u{2066}\\u{2069}\"]"),
      std::string::npos)
      << written;
}

// An argument need not be UTF-8: its bytes 0x9B and 0x85 are CSI and NEL to
// a terminal that reads an 8-bit encoding, and some readers end a line at
// U+2028 or U+2029. None of them reaches standard error as it is.
TEST(Logging, BytesThatAreNotUtf8AndLineSeparatorsReachTheLogEscaped) {
  const std::vector<std::string> args = {
      "/usr/bin/app",
      "--stowbay-upload=/tmp/\x9b"
      "31mred\x85[info] forged",
      "quorvane://x/a\u2028b\u2029c",
      "half\xe2\x80",
  };
  const std::string written = later_launch_line(args);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.find('\n'), written.size() - 1) << written;  // one line
  for (const char* raw : {"\x9b", "\x85", "\u2028", "\u2029", "\xe2\x80"})
    EXPECT_EQ(written.find(raw), std::string::npos) << written;
  EXPECT_NE(written.find(R"("--stowbay-upload=/tmp/\x9b31mred\x85[info] forged", )"
                         R"("quorvane://x/a\u{2028}b\u{2029}c", "half\xe2\x80"])"),
            std::string::npos)
      << written;
}

TEST(Logging, EscapesEveryControlAndDirectionControlAndNothingElse) {
  struct Case {
    std::string message;
    std::string written;
  };
  const Case cases[] = {
      {"plain text, \"quoted\" and back\\slashed", "plain text, \"quoted\" and back\\slashed"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0x", 5), "nul\\0x"},
      {"\x1b[31m\x7f", "\\u{1b}[31m\\u{7f}"},
      {"\u0080\u0085\u009f", "\\u{80}\\u{85}\\u{9f}"},
      {"\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069",
       "\\u{61c}\\u{200e}\\u{200f}\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e}\\u{2066}"
       "\\u{2067}\\u{2068}\\u{2069}"},
      {"a\u2028b\u2029", "a\\u{2028}b\\u{2029}"},
      // Their neighbours are text.
      {"\u00a0\u00e9\u061b\u200d\u2010\u2027\u202f\u206a",
       "\u00a0\u00e9\u061b\u200d\u2010\u2027\u202f\u206a"},
      // A byte that is not part of a well-formed character, each on its own.
      {"\xc2 \xff", "\\xc2 \\xff"},
      {"\xe2\x80", "\\xe2\\x80"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate's encoding
      {"\xc0\xaf", "\\xc0\\xaf"},           // an overlong "/"
      {"caf\xc3\xa9 \x9b", "caf\u00e9 \\x9b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(log_escaped(c.message), c.written) << c.message;
}

}  // namespace
}  // namespace qv
