// What a launch's command line asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/launch_args.hpp"

namespace qv {
namespace {

using Args = std::vector<std::string>;

// Paths are the arguments after the option up to the next one that begins with "-", and a repeated
// option starts collecting again. In the "repeated option" case "b" and "c" are taken, then "-d"
// ends the run and "e" is lost. An empty argument counts as a path, but a single "-" ends the run.
// The joined form is not the option, so neither "x" nor "y" is collected.
TEST(CollectCliUploadPaths, FollowsTheOptionRule) {
  struct Case {
    const char* name;
    Args args;
    Args paths;
  };
  const std::vector<Case> cases = {
      {"two paths then an option",
       {"app", "--stowbay-upload", "a.txt", "b.txt", "-x", "c.txt"},
       {"a.txt", "b.txt"}},
      {"no option", {"app", "a.txt"}, {}},
      {"repeated option",
       {"a", "--stowbay-upload", "b", "--stowbay-upload", "c", "-d", "e"},
       {"b", "c"}},
      {"empty argument", {"app", "--stowbay-upload", "", "f"}, {"", "f"}},
      {"single dash", {"app", "--stowbay-upload", "-"}, {}},
      {"nothing after", {"app", "--stowbay-upload"}, {}},
      {"joined form", {"app", "--stowbay-upload=x", "y"}, {}},
      {"upload link as path",
       {"app", "--stowbay-upload", "quorvane://stowbay/upload?paths=a"},
       {"quorvane://stowbay/upload?paths=a"}},
      {"program path only", {"app"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(collect_cli_upload_paths(c.args), c.paths) << c.name;
}

// The upper-case link and the one with a leading space match no prefix and are dropped, as is the
// https address. That leaves two sign-in links, one upload link and one other link, the four that
// collect_app_links counts.
TEST(CollectLinks, PrefixesAreByteExactAndOrderIsKept) {
  const Args args = {"app",
                     "quorvane://auth/callback?code=1",
                     "QUORVANE://auth/callback?code=2",
                     " quorvane://auth/callback",
                     "quorvane://stowbay/upload?paths=x",
                     "quorvane://composio/connected?toolkit=gmail",
                     "quorvane://auth/callback",
                     "https://quorvane.com"};
  EXPECT_EQ(collect_auth_callback_urls(args),
            (Args{"quorvane://auth/callback?code=1", "quorvane://auth/callback"}));
  EXPECT_EQ(collect_stowbay_upload_urls(args), (Args{"quorvane://stowbay/upload?paths=x"}));
  EXPECT_EQ(collect_other_app_links(args), (Args{"quorvane://composio/connected?toolkit=gmail"}));
  EXPECT_EQ(collect_app_links(args).size(), 4u);
}

// The directory is only put in front: "../up.txt" keeps its dots and nothing is resolved. An empty
// argument stays empty and does not become the directory, and a link is left alone although it
// does not begin with "/".
TEST(AbsoluteAgainst, MakesOnlyRelativePathsAbsolute) {
  const Args in = {"a.txt", "sub/b c.txt", "/abs/d.txt",
                   "",      "../up.txt",   "quorvane://stowbay/upload?paths=x"};
  const Args out = {"/home/u/work/a.txt",     "/home/u/work/sub/b c.txt",         "/abs/d.txt", "",
                    "/home/u/work/../up.txt", "quorvane://stowbay/upload?paths=x"};
  EXPECT_EQ(absolute_against(in, "/home/u/work"), out);
}

// The query of a sign-in link carries the code, so it must not reach the log. Only the
// application's own links are cut, which is why "a?b" stays whole. Quotes, backslashes and line
// breaks are escaped, which keeps a logged launch on one line.
TEST(LaunchLog, ElidesLinkQueriesAndQuotesArguments) {
  EXPECT_EQ(elide_link_query("quorvane://auth/callback?code=secret&state=s"),
            "quorvane://auth/callback?…");
  EXPECT_EQ(elide_link_query("quorvane://auth/callback"), "quorvane://auth/callback");
  EXPECT_EQ(elide_link_query("a?b"), "a?b");
  const Args args = {"/usr/bin/app", "quorvane://auth/callback?code=secret", "say \"hi\"",
                     "back\\slash", "line\nbreak"};
  EXPECT_EQ(
      args_for_log(args),
      R"(["/usr/bin/app", "quorvane://auth/callback?…", "say \"hi\"", "back\\slash", "line\nbreak"])");
  EXPECT_EQ(args_for_log({}), "[]");
}

// The byte 0xE9 followed by "." is not valid UTF-8, so that argument disappears and the later one
// moves up: four arguments in, three out. The count passed leaves out the closing null pointer, as
// argc does.
TEST(LaunchArgs, ArgumentsThatAreNotUtf8AreLeftOutNotChanged) {
  std::string latin1 = "/home/u/caf\xe9.txt";
  std::string utf8 = "/home/u/caf\xc3\xa9.txt";
  std::vector<char*> argv = {const_cast<char*>("/usr/bin/app"),
                             const_cast<char*>("--stowbay-upload"), latin1.data(), utf8.data(),
                             nullptr};
  EXPECT_EQ(utf8_arguments(4, argv.data()),
            (Args{"/usr/bin/app", "--stowbay-upload", "/home/u/caf\xc3\xa9.txt"}));
}

}  // namespace
}  // namespace qv
