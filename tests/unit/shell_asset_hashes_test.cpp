// The script hashes that the build computes for the embedded page: the
// digest form, which scripts of an HTML page are inline, and the lookup by
// page.
#include <gtest/gtest.h>

#include "shell/asset_hashes.hpp"
#include "shell/embedded_files.hpp"

namespace qv {
namespace {

// The value is an opening quote with the algorithm name, the Base64 digest and a closing quote. A
// SHA-256 digest is 32 bytes, which Base64 turns into 44 characters, so the length is 8 + 44 + 1 =
// 53. Empty input still gives a full value and no error.
TEST(AssetHashes, IsTheBase64Sha256OfTheBytesInCspForm) {
  const std::string hash = csp_sha256("abc");
  EXPECT_EQ(hash, "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(hash.size(), 53u);
  EXPECT_EQ(csp_sha256(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(AssetHashes, InlineScriptsAreThoseWithoutASource) {
  struct Case {
    const char* html;
    std::vector<std::string_view> scripts;
  };
  // A script is left out only for an attribute named exactly src, in either case: data-src, srcset
  // and the text "src=" inside a quoted title leave it inline. An unclosed script runs to the end
  // of the text, while a tag that never reaches its ">" gives nothing.
  const Case cases[] = {
      {R"(<script type="module" crossorigin src="/assets/index-x.js"></script>)", {}},
      {"<head><script>x=1</script></head><body><SCRIPT type=module>y()</SCRIPT></body>",
       {"x=1", "y()"}},
      {R"(<script data-src="a">z</script><script srcset>w</script>)", {"z", "w"}},
      {R"(<script title="has src=inside">v</script><script SRC='/a.js'></script>)", {"v"}},
      {"<scripts>no</scripts><noscript>no</noscript>", {}},
      {"<script>unclosed", {"unclosed"}},
      {"<script", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(inline_scripts(c.html), c.scripts);
  }
}

TEST(AssetHashes, ATableGivesItsGlobalListAndThePageHashesByKey) {
  static constexpr EmbeddedHash kGlobal[] = {{HashKind::kScript, "'sha256-a'"}};
  static constexpr EmbeddedHash kPage[] = {{HashKind::kScript, "'sha256-b'"}};
  // A constexpr table that refers to another needs that one in static storage, hence static on all
  // three.
  static constexpr EmbeddedPageHashes kPages[] = {{"/other.html", kPage}};
  const EmbeddedFiles files({}, EmbeddedHashes{kGlobal, kPages});
  ASSERT_EQ(files.global_hashes().size(), 1u);
  EXPECT_EQ(files.global_hashes()[0].value, "'sha256-a'");
  ASSERT_EQ(files.page_hashes("/other.html").size(), 1u);
  EXPECT_EQ(files.page_hashes("/other.html")[0].value, "'sha256-b'");
  // A page without an entry gets an empty list, not the global one, so the two lists have to be
  // asked for separately.
  EXPECT_TRUE(files.page_hashes("/index.html").empty());
  EXPECT_TRUE(EmbeddedFiles({}).global_hashes().empty());
}

}  // namespace
}  // namespace qv
