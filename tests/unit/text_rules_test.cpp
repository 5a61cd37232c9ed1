#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "service/http_client.hpp"
#include "service/text_rules.hpp"
#include "support/command_fixture.hpp"

namespace qv {
namespace {

TEST(TextRules, TruncateCountsCharactersNotBytes) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "aé€";  // 1, 2 and 3 bytes
  std::string cut = truncate_chars(text, 200);
  EXPECT_EQ(count_chars(cut), 200u);
  EXPECT_GT(cut.size(), 200u);
  EXPECT_EQ(text.substr(0, cut.size()), cut);
  EXPECT_EQ(truncate_chars("abc", 10), "abc");
  EXPECT_EQ(truncate_chars("abc", 0), "");
  EXPECT_EQ(truncate_chars("é", 1), "é");
  EXPECT_EQ(truncate_chars("\xff\xfe"
                           "a",
                           2),
            "\xff\xfe");  // stray bytes count one each
}

// A NUL is a character and valid text; a byte that starts no well-formed
// character (a stray byte, an overlong form, a surrogate, a code point above
// U+10FFFF, a cut character) is one character and not valid text.
TEST(TextRules, CharactersOfTextThatIsNotAllValid) {
  struct Case {
    std::string text;
    bool valid;
    std::size_t chars;
    std::string first_two;
  };
  const Case cases[] = {
      {std::string("a\0\xC3\xA9\0", 5), true, 4, std::string("a\0", 2)},
      {std::string("\0\0\0", 3), true, 3, std::string("\0\0", 2)},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, 3, "\xC3\xA9\xE2\x82\xAC"},
      {"a\xE2\x82", false, 3, "a\xE2"},
      {"\xC0\xAF", false, 2, "\xC0\xAF"},
      {"\xED\xA0\x80z", false, 4, "\xED\xA0"},
      {"\xF4\x90\x80\x80", false, 4, "\xF4\x90"},
      {std::string("\xFF\0\xC3\xA9", 4), false, 3, std::string("\xFF\0", 2)},
      {"", true, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
    EXPECT_EQ(count_chars(c.text), c.chars);
    EXPECT_EQ(truncate_chars(c.text, 2), c.first_two);
    EXPECT_EQ(truncate_chars(c.text, c.chars), c.text);
  }
}

// The first n characters lie within the first 4n bytes; what follows is
// never read, so keeping 200 characters of a huge text costs no more than of
// a short one. Here the text goes on into memory that may not be read.
TEST(TextRules, TruncateReadsNoFurtherThanTheCharactersItKeeps) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* mapped =
      mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* bytes = static_cast<char*>(mapped);
  std::memset(bytes, 'a', page);
  ASSERT_EQ(mprotect(bytes + page, 2 * page, PROT_NONE), 0);
  const std::string_view text(bytes, 3 * page);
  EXPECT_EQ(truncate_chars(text, 200), std::string(200, 'a'));
  EXPECT_EQ(truncate_chars(text, page / 4), std::string(page / 4, 'a'));
  munmap(mapped, 3 * page);
}

TEST(TextRules, TruncateALargeTextAtEveryKindOfCharacter) {
  const std::string smile = "\xF0\x9F\x98\x80";  // four bytes
  std::string smiles;
  for (int i = 0; i < 1000; ++i) smiles += smile;
  struct Case {
    std::string text;
    std::size_t n;
    std::string kept;
  };
  const std::string tail(8 << 20, 'z');
  const Case cases[] = {
      // The kept characters fill the 4n bytes exactly.
      {smiles + tail, 1000, smiles},
      // The character after them is cut by the 4n-byte window.
      {smiles.substr(4) + "\xC3\xA9" + smiles + tail, 1000, smiles.substr(4) + "\xC3\xA9"},
      // Stray bytes and NULs are one character each, wherever they stand.
      {std::string(999, '\xFF') + std::string(1, '\0') + tail, 1000,
       std::string(999, '\xFF') + std::string(1, '\0')},
      {"ab\xE2\x82" + tail, 4, "ab\xE2\x82"},
      {tail, tail.size(), tail},
      {tail, tail.size() + 1, tail},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncate_chars(c.text, c.n), c.kept) << c.n;
  }
}

// Messages and log lines show the start of a text with a mark when it was
// cut, never half a character.
TEST(TextRules, CutShowsTheStartAndMarksWhatWasLeftOut) {
  EXPECT_EQ(cut_chars("abc", 3, "…"), "abc");
  EXPECT_EQ(cut_chars("abcd", 3, "…"), "abc…");
  EXPECT_EQ(cut_chars("\xC3\xA9\xC3\xA9\xC3\xA9", 2, "..."), "\xC3\xA9\xC3\xA9...");
  EXPECT_EQ(cut_chars("abc", 5, "...", true), "abc...");  // only the start of a longer text
  EXPECT_EQ(cut_chars("", 0, "..."), "");
  EXPECT_EQ(cut_bytes("abc", 3, "..."), "abc");
  EXPECT_EQ(cut_bytes("ab\xC3\xA9", 3, "..."), "ab...");  // not half of the é
  EXPECT_EQ(cut_bytes("ab\xC3\xA9", 4, "..."), "ab\xC3\xA9");
  EXPECT_EQ(cut_bytes("ab", 4, "...", true), "ab...");
  const std::string huge(64 << 20, 'a');
  EXPECT_EQ(cut_chars(huge, 200, "…"), std::string(200, 'a') + "…");
}

TEST(TextRules, PercentEncodeKeepsOnlyUnreservedBytes) {
  EXPECT_EQ(percent_encode("a b/ü"), "a%20b%2F%C3%BC");
  EXPECT_EQ(percent_encode("A-z_0.9~"), "A-z_0.9~");
  EXPECT_EQ(percent_encode("a%2F"), "a%252F");
  EXPECT_EQ(percent_encode("a b/é"), "a%20b%2F%C3%A9");
  EXPECT_EQ(percent_encode(std::string("\0?#+", 4)), "%00%3F%23%2B");
  EXPECT_EQ(percent_encode(""), "");
  EXPECT_EQ(percent_encode(std::string_view()), "");  // no pointer at all
}

TEST(TextRules, HeaderUnsafeCharacters) {
  EXPECT_FALSE(has_header_unsafe_char("abc\tdef é"));
  for (char c : {'\0', '\n', '\r', '\x1f', '\x7f'}) {
    EXPECT_TRUE(has_header_unsafe_char(std::string("ab") + c)) << int(c);
  }
}

TEST(BaseUrl, FirstSetVariableWinsAndLosesTrailingSlashes) {
  using test::ScopedEnv;
  struct Case {
    std::optional<std::string> desktop, plain;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, kDefaultBaseUrl},
      {"http://a.test///", "http://b.test", "http://a.test"},
      {std::nullopt, "http://b.test/", "http://b.test"},
      {"", "http://b.test", ""},
      {"///", "http://b.test", ""},
      {"http://a.test/ ", std::nullopt, "http://a.test/ "},
      // Not UTF-8 (a stray byte, an overlong form, a surrogate, a code point
      // above U+10FFFF, a cut character): counts as unset.
      {"\xff", "http://b.test", "http://b.test"},
      {"http://\xC0\xAF", "http://b.test", "http://b.test"},
      {"http://\xE0\x80\xAF", "http://b.test", "http://b.test"},
      {"http://\xED\xA0\x80", "http://b.test", "http://b.test"},
      {"http://\xF4\x90\x80\x80", "http://b.test", "http://b.test"},
      {"http://\xE2\x82", "http://b.test", "http://b.test"},
      {"http://\xF0\x9F\x98\x80\xED\x9F\xBF", "http://b.test",
       "http://\xF0\x9F\x98\x80\xED\x9F\xBF"},  // U+1F600 and U+D7FF are text
  };
  for (const auto& c : cases) {
    ScopedEnv a("DESKTOP_QV_BASE_URL", c.desktop);
    ScopedEnv b("QV_BASE_URL", c.plain);
    EXPECT_EQ(api_base_url(), c.expected);
  }
}

}  // namespace
}  // namespace qv
