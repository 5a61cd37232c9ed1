// Desktop notification texts reach the server as the plain text they are:
// direction controls shown as marks, and a body escaped for a server that
// renders markup.
#include <gtest/gtest.h>

#include <glib.h>

#include <memory>
#include <string>

#include "shell/notification_text.hpp"

namespace qv {
namespace {

// What a markup-rendering server shows for `markup`: its text, or why it is
// not markup at all; every element but the wrapper is counted as shown.
struct Rendered {
  std::string text;
  int elements = 0;
  bool parsed = false;
};

Rendered render_markup(const std::string& markup) {
  Rendered out;
  GMarkupParser parser{};
  parser.start_element = [](GMarkupParseContext*, const gchar*, const gchar**, const gchar**,
                            gpointer data, GError**) { ++static_cast<Rendered*>(data)->elements; };
  parser.text = [](GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError**) {
    static_cast<Rendered*>(data)->text.append(text, length);
  };
  std::unique_ptr<GMarkupParseContext, decltype(&g_markup_parse_context_free)> context(
      g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &out, nullptr),
      g_markup_parse_context_free);
  const std::string document = "<markup>" + markup + "</markup>";
  out.parsed = g_markup_parse_context_parse(context.get(), document.data(),
                                            static_cast<gssize>(document.size()), nullptr) &&
               g_markup_parse_context_end_parse(context.get(), nullptr);
  --out.elements;  // the wrapper
  return out;
}

TEST(NotificationText, AServerThatRendersMarkupShowsThePlainText) {
  const char* cases[] = {
      "Task completed",
      "<a href=\"file:///home/user/.ssh/id_rsa\">open</a>",
      "<img src=\"file:///etc/passwd\"/> look",
      "<b>bold</b> & <i>it's</i>",
      "Tom &amp; Jerry &lt;3",
      "a < b > c \"quoted\"",
      "bell\x01 and tab\t",
      "Überweisung 💶 erhalten",
      "",
  };
  for (const char* text : cases) {
    const Rendered shown = render_markup(notification_markup_text(text));
    EXPECT_TRUE(shown.parsed) << text;
    EXPECT_EQ(shown.elements, 0) << text;
    EXPECT_EQ(shown.text, text);
  }
}

TEST(NotificationText, QuotesAndApostrophesStayAsTyped) {
  EXPECT_EQ(notification_markup_text("Ada's \"brief\" & more"), "Ada's \"brief\" &amp; more");
}

// A title, and a body in either form, show every bidirectional control as
// the page's mark; letters of either direction and bytes that are not UTF-8
// pass as they came.
TEST(NotificationText, DirectionControlsAreShownAsMarks) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"invoice\u202Efdp.exe", "invoice⟪U+202E⟫fdp.exe"},
      {"\u061C\u200E\u200F", "⟪U+061C⟫⟪U+200E⟫⟪U+200F⟫"},
      {"\u202A\u202B\u202C\u202D\u202E", "⟪U+202A⟫⟪U+202B⟫⟪U+202C⟫⟪U+202D⟫⟪U+202E⟫"},
      {"\u2066\u2067\u2068\u2069", "⟪U+2066⟫⟪U+2067⟫⟪U+2068⟫⟪U+2069⟫"},
      {"שלום عربي \u2065\u2029\u206A", "שלום عربي \u2065\u2029\u206A"},
      {"bad \xE2\x80 \xFF end\xE2", "bad \xE2\x80 \xFF end\xE2"},
      {std::string("nul\0\u202E", 7), std::string("nul\0", 4) + "⟪U+202E⟫"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(notification_plain_text(c.text), c.shown) << c.text;
  }
  const Rendered shown = render_markup(notification_markup_text("Ada \u202E<b>fdp.exe</b> & co"));
  EXPECT_TRUE(shown.parsed);
  EXPECT_EQ(shown.elements, 0);
  EXPECT_EQ(shown.text, "Ada ⟪U+202E⟫<b>fdp.exe</b> & co");
}

}  // namespace
}  // namespace qv
