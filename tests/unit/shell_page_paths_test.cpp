// Paths for the page: carried unchanged, or refused; never a different path.
#include <glib.h>
#include <gtest/gtest.h>

#include "shell/page_paths.hpp"

namespace qv {
namespace {

TEST(PathForPage, AValidPathPassesUnchanged) {
  // The bytes cover two-, three- and four-byte UTF-8 sequences, a space and a backslash, so
  // escaping or normalising would show.
  for (const char* path : {"/home/u/notes.txt", "/home/u/caf\xc3\xa9 \xe2\x80\x94 a\\b.txt",
                           "/tmp/x y/\xf0\x9f\x93\x81"}) {
    auto out = path_for_page(path);
    ASSERT_TRUE(out) << path;
    EXPECT_EQ(*out, path);
  }
}

TEST(PathForPage, APathThatIsNotUtf8IsRefusedByItsShownName) {
  // A lone lead byte before ".", two bytes UTF-8 never uses, and a lead byte followed by "("
  // instead of a continuation byte.
  for (const char* path : {"/home/u/caf\xe9.txt", "/home/u/\xff\xfe", "/tmp/\xc3(x"}) {
    auto out = path_for_page(path);
    ASSERT_FALSE(out) << "handed over as " << *out;
    EXPECT_TRUE(out.error().starts_with("Cannot use \"/")) << out.error();
    EXPECT_NE(out.error().find("not valid UTF-8"), std::string::npos) << out.error();
    // The refusal must itself be valid UTF-8, so it cannot carry the raw bytes.
    EXPECT_TRUE(g_utf8_validate(out.error().c_str(), -1, nullptr)) << out.error();
  }
}

}  // namespace
}  // namespace qv
