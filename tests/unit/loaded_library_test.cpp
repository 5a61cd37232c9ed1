// Libraries opened on first use: a library that is not there, a function it
// lacks, and the functions found being the real ones.
#include <gtest/gtest.h>

#include <cstring>

#include "main/curl_library.hpp"
#include "main/loaded_library.hpp"

namespace qv {
namespace {

TEST(LoadedLibrary, MissingLibrariesAndFunctionsAreNamed) {
  auto absent = open_library("libquorvane-absent.so.9");
  ASSERT_FALSE(absent);
  EXPECT_NE(absent.error().find("libquorvane-absent.so.9"), std::string::npos);

  auto libc = open_library("libc.so.6");
  ASSERT_TRUE(libc) << libc.error();
  LibraryFunctions functions(*libc);
  decltype(&std::strlen) length = nullptr;
  functions.find(length, "strlen");
  EXPECT_TRUE(functions.missing().empty());
  ASSERT_TRUE(length);
  EXPECT_EQ(length("four"), 4u);
  decltype(&std::strlen) none = nullptr;
  functions.find(none, "quorvane_no_such_function");
  EXPECT_EQ(none, nullptr);
  EXPECT_NE(functions.missing().find("quorvane_no_such_function"), std::string::npos);
}

TEST(LoadedLibrary, LibcurlIsSetUpOnceWithEveryFunction) {
  auto first = load_curl();
  ASSERT_TRUE(first) << first.error();
  auto again = load_curl();
  ASSERT_TRUE(again);
  EXPECT_EQ(*first, *again);
  CURLU* url = (*first)->url();
  ASSERT_TRUE(url);
  EXPECT_EQ((*first)->url_set(url, CURLUPART_URL, "https://example.test/a", 0), CURLUE_OK);
  (*first)->url_cleanup(url);
}

}  // namespace
}  // namespace qv
