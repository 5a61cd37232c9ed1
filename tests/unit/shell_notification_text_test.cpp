// Desktop notification texts reach a server that renders markup as the plain
// text they are.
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
    const Rendered shown = render_markup(notification_text(text));
    EXPECT_TRUE(shown.parsed) << text;
    EXPECT_EQ(shown.elements, 0) << text;
    EXPECT_EQ(shown.text, text);
  }
}

TEST(NotificationText, QuotesAndApostrophesStayAsTyped) {
  EXPECT_EQ(notification_text("Ada's \"brief\" & more"), "Ada's \"brief\" &amp; more");
}

}  // namespace
}  // namespace qv
