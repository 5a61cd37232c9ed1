// How the page's requests are answered from the embedded assets.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <string>
#include <vector>

#include "shell/asset_protocol.hpp"
#include "shell/asset_types.hpp"
#include "shell/embedded_files.hpp"

namespace qv {
namespace {

// The size argument goes in as the buffer's capacity and comes back as the number of bytes
// written, so the resize must follow the call. Without it the stream would keep unused bytes at
// its end, and brotli_decode refuses those. The check is EXPECT because ASSERT cannot be used in a
// function that returns a value.
std::vector<unsigned char> compress(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// These are the eight signature bytes by which a body is recognised as PNG whatever its file name
// says. The text after them only makes the body longer.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-image";
const std::string kWoff2 = "wOF2\x00\x01 font";

// A page like the real one: sorted keys, each a brotli stream with the type
// the build decides for it.
class AssetServing : public ::testing::Test {
 protected:
  // The entries are made in a second loop, once keys_, streams_ and types_ have stopped growing.
  // Made inside add(), an entry that refers into those vectors could be left dangling when a later
  // push_back moves their elements. New files belong at their sorted place in this list.
  AssetServing() {
    add("/100%.txt", "hundred");
    add("/about.html", "<p>about</p>");
    add("/assets/app-1234.js", "console.log('page');");
    add("/assets/font.woff2", kWoff2);
    add("/assets/icon.png", kPng);
    add("/assets/logo.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    add("/assets/style.css", "body{}");
    add("/docs/index.html", "<p>docs</p>");
    add("/index.html", "<!doctype html><p>index</p>");
    add("/notes.txt", "plain notes");
    for (std::size_t i = 0; i < keys_.size(); ++i)
      files_.push_back({keys_[i], streams_[i], types_[i]});
  }
  // The type is decided from the uncompressed body and must be computed before the key is moved
  // away. Each call appends one element to all three vectors, which keeps their indexes in step.
  void add(std::string key, std::string_view body) {
    types_.push_back(asset_content_type(key, body));
    keys_.push_back(std::move(key));
    streams_.push_back(compress(body));
  }
  EmbeddedFiles assets() const { return EmbeddedFiles(files_); }

  // Parallel vectors: index i in keys_, streams_ and types_ describes the same file. They have to
  // live as long as files_, whose entries are built from them.
  std::vector<std::string> keys_;
  std::vector<std::vector<unsigned char>> streams_;
  std::vector<std::string> types_;
  std::vector<EmbeddedFile> files_;
};

TEST_F(AssetServing, AnswersEachRequestByTheServingSteps) {
  struct Case {
    std::string uri, key, type;
  };
  const std::string o = kPageOrigin;
  // The key tells which file was found and the type how it is labelled, and the two can disagree.
  // For "/missing.js" no file matches, so the answer is the bytes of /index.html typed
  // text/javascript. A query or fragment plays no part in the lookup:
  // "/assets/app-1234.js?v=3#top" finds "/assets/app-1234.js".
  const std::vector<Case> cases = {
      {o, "/index.html", "text/html"},
      {o + "/", "/index.html", "text/html"},
      {o + "/index.html", "/index.html", "text/html"},
      {o + "/assets/app-1234.js", "/assets/app-1234.js", "text/javascript"},
      {o + "/assets/app-1234.js?v=3#top", "/assets/app-1234.js", "text/javascript"},
      {o + "/assets/style.css", "/assets/style.css", "text/css"},
      {o + "/assets/font.woff2?v=1.11.3", "/assets/font.woff2", "font/woff2"},
      {o + "/assets/icon.png", "/assets/icon.png", "image/png"},
      {o + "/assets/logo.svg", "/assets/logo.svg", "image/svg+xml"},
      {o + "/notes.txt", "/notes.txt", "text/plain"},
      // Percent-decoding, then the ".html" and "/index.html" fallbacks.
      {o + "/%61bout", "/about.html", "text/html"},
      {o + "/docs/", "/docs/index.html", "text/html"},
      // A "%" that starts no escape is taken as written.
      {o + "/100%25.txt", "/100%.txt", "text/plain"},
      {o + "/100%.txt", "/100%.txt", "text/plain"},
      // Unknown paths get the page itself, typed by the requested path.
      {o + "/settings", "/index.html", "text/html"},
      {o + "/missing.js", "/index.html", "text/javascript"},
      {o + "/missing.json", "/index.html", "application/json"},
      // Addresses outside the origin get the page.
      {"quorvane-app://elsewhere/assets/style.css", "/index.html", "text/html"},
      {"https://example.com/assets/style.css", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto served = serve_asset(assets(), c.uri);
    ASSERT_TRUE(served) << c.uri << ": " << served.error();
    EXPECT_EQ(served->key, c.key) << c.uri;
    EXPECT_EQ(served->content_type, c.type) << c.uri;
    // Both sides are decoded text, so this shows that the body belongs to the reported key, for
    // fallbacks too.
    EXPECT_EQ(served->body, *assets().read(c.key)) << c.uri;
  }
}

TEST_F(AssetServing, TraversalNamesNoFileOutsideTheTable) {
  // The third path is the percent-encoded spelling of "/../../etc/passwd", so it covers the case
  // where the dots appear only after decoding. None of the three is an error: each gets the page,
  // as an unknown path would.
  for (const char* path :
       {"/../index.html", "/assets/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd"}) {
    auto served = serve_asset(assets(), std::string(kPageOrigin) + path);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->key, "/index.html") << path;
  }
}

// The type of a file is the table's, read and not decided again; a fallback
// has the type of the requested path.
TEST(AssetServingTypes, AFileHasItsTablesTypeAFallbackThatOfThePath) {
  const auto page = compress("<p>page</p>");
  const auto script = compress("x");
  // The type of /app.js is deliberately not the one its extension would give. If serving worked
  // the type out again, the first case would show text/javascript instead. The compressed vectors
  // are named locals because the entries may refer to them for the whole test.
  const std::vector<EmbeddedFile> files = {{"/app.js", script, "application/x-decided"},
                                           {"/index.html", page, "text/html"}};
  const std::string o = kPageOrigin;
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {o + "/app.js", "/app.js", "application/x-decided"},
      {o + "/index.html", "/index.html", "text/html"},
      {o + "/missing.css", "/index.html", "text/css"},
      {o + "/app", "/index.html", "text/html"},
  };
  for (const auto& [uri, key, type] : cases) {
    auto served = serve_asset(EmbeddedFiles(files), uri);
    ASSERT_TRUE(served) << uri;
    EXPECT_EQ(served->key, key) << uri;
    EXPECT_EQ(served->content_type, type) << uri;
  }
}

// Two ways to fail: the page is found but its stream does not decode, and the table is empty, so
// there is no page to fall back to. Both give an error and not an empty body.
TEST(AssetServingFailures, ABrokenStreamOrNoPageFailsTheRequest) {
  const unsigned char garbage[] = {1, 2, 3, 4, 5};
  const std::vector<EmbeddedFile> broken = {{"/index.html", garbage}};
  EXPECT_FALSE(serve_asset(EmbeddedFiles(broken), std::string(kPageOrigin) + "/"));
  const std::vector<EmbeddedFile> none;
  EXPECT_FALSE(serve_asset(EmbeddedFiles(none), std::string(kPageOrigin) + "/x"));
}

TEST(AssetServingFailures, AStreamWithTrailingBytesDoesNotDecode) {
  auto stream = compress("hello");
  EXPECT_EQ(brotli_decode(stream), "hello");
  // One extra byte after a complete stream is enough for a refusal. Halving the vector then drops
  // that byte and cuts into the stream itself, so the last check covers a truncated stream.
  stream.push_back(0);
  EXPECT_FALSE(brotli_decode(stream));
  stream.resize(stream.size() / 2);
  EXPECT_FALSE(brotli_decode(stream));
}

TEST(AssetContentType, LeadingBytesWinOverTheExtensionExceptForSvg) {
  struct Case {
    const char* path;
    std::string bytes;
    const char* type;
  };
  // The first case has an extension that says nothing of images, so its type comes from the bytes.
  // The third has the same bytes under an .svg name and keeps the SVG type. Where the bytes are
  // not recognised the extension decides, and an unknown or absent extension ends at text/html.
  const std::vector<Case> cases = {
      {"a.bin", kPng, "image/png"},
      {"font.woff", "wOFF....", "font/woff"},
      {"icon.svg", kPng, "image/svg+xml"},
      {"style.less", "a{}", "text/css"},
      {"data.jsonld", "{}", "application/ld+json"},
      {"movie.mp4", "....", "video/mp4"},
      {"table.csv", "a,b", "text/csv"},
      {"doc.rtf", "{\\rtf", "application/rtf"},
      {"favicon.ico", "....", "image/vnd.microsoft.icon"},
      {"mod.mjs", "export {}", "text/javascript"},
      {"noextension", "x", "text/html"},
      {"archive.zzz", "x", "text/html"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_content_type(c.path, c.bytes), c.type) << c.path;
}

TEST(PageOrigin, OnlyTheExactSchemeAndHost) {
  EXPECT_TRUE(is_page_origin("quorvane-app://localhost"));
  EXPECT_TRUE(is_page_origin("quorvane-app://localhost/index.html"));
  EXPECT_TRUE(is_page_origin("quorvane-app://localhost?x"));
  EXPECT_FALSE(is_page_origin("quorvane-app://localhost.evil/"));
  EXPECT_FALSE(is_page_origin("quorvane-app://localhost:8080/"));
  EXPECT_FALSE(is_page_origin("quorvane://localhost/"));
  EXPECT_FALSE(is_page_origin("http://localhost/"));
  EXPECT_FALSE(is_page_origin(""));
}

}  // namespace
}  // namespace qv
