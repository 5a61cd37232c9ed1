/*
 * Two string rules for uploads: one reduces a path to its last usable component, the other looks
 * up an extension's MIME type through GIO and falls back to kOctetStream wherever a step yields
 * nothing.
 */
#include "filebox/upload_file_rules.hpp"

#include <vector>

#include <gio/gio.h>

#include "service/glib_ptr.hpp"

namespace qv {

namespace {

constexpr char kOctetStream[] = "application/octet-stream";

}  // namespace

std::string upload_file_name(std::string_view path) {
  std::string_view last;
  std::size_t start = 0;
  // For "a//b/./" the components are "a", "", "b", "." and "", so last ends as "b".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") last = component;
    start = end + 1;
  }
  // A closing ".." does overwrite last, so "a/.." gives "file" and not "a".
  if (last.empty() || last == "..") return "file";
  return std::string(last);
}

std::string upload_content_type(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return kOctetStream;
  std::string_view extension = file_name.substr(dot + 1);
  if (extension.empty()) return kOctetStream;
  // Only the extension is looked up: a whole-name pattern of the table
  // ("Makefile", "README") must not decide the type.
  std::string probe = "x." + std::string(extension);
  // g_utf8_strdown needs valid UTF-8; the check also refuses an embedded NUL, which would cut the
  // C string short.
  if (!g_utf8_validate(probe.data(), static_cast<gssize>(probe.size()), nullptr))
    return kOctetStream;
  GCharPtr lower(g_utf8_strdown(probe.data(), static_cast<gssize>(probe.size())));
  gboolean uncertain = FALSE;
  GCharPtr guessed(g_content_type_guess(lower.get(), nullptr, 0, &uncertain));
  if (!guessed) return kOctetStream;
  GCharPtr mime(g_content_type_get_mime_type(guessed.get()));
  if (!mime) return kOctetStream;
  return mime.get();
}

}  // namespace qv
