/*
 * Decides whether a page's path and method may be forwarded to the task API, and builds the path
 * and query that are sent. The path checks and the URL builder each start from the same raw input
 * and share only helpers without state. tasks_request runs the checks first, because
 * web_path_and_query resolves dot segments and refuses nothing. A change to how one of them reads
 * tabs, slashes or dots has to be matched in the others.
 */
#include "inbox/tasks_proxy_rules.hpp"

#include <array>
#include <memory>
#include <vector>

#include <glib.h>

#include "service/glib_ptr.hpp"
#include "service/text_rules.hpp"

namespace qv {

namespace {

constexpr std::string_view kTasksRoot = "/app/tasks";

bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// Has to run before segments are compared: ".\t." is no dot segment as written, but becomes ".."
// once the tab is gone.
std::string without_tabs_and_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!is_tab_or_newline(c)) out += c;
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

// A segment with every "%2e" (either case) read as a dot.
std::string dots_decoded(std::string_view segment) {
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    // The bound keeps a cut-off "%2" at the end as it stands. Decoding is a single pass, so
    // "%252e" stays "%252e".
    if (segment[i] == '%' && i + 2 < segment.size() && segment[i + 1] == '2' &&
        (segment[i + 2] == 'e' || segment[i + 2] == 'E')) {
      out += '.';
      i += 2;
    } else {
      out += segment[i];
    }
  }
  return out;
}

bool is_single_dot(std::string_view segment) {
  return dots_decoded(segment) == ".";
}
bool is_double_dot(std::string_view segment) {
  return dots_decoded(segment) == "..";
}

// Gives at least one segment, and keeps empty ones: "a//b" gives "a", "", "b". The views point
// into the text, which must outlive them.
std::vector<std::string_view> split_slashes(std::string_view text) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    auto slash = text.find('/', start);
    segments.push_back(text.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

// The percent-encode sets of the path and of a special scheme's query.
bool encode_in_path(unsigned char c) {
  // "%" is not in the set, so an escape the page already wrote is not encoded a second time.
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' ||
         c == '`' || c == '{' || c == '}';
}
bool encode_in_query(unsigned char c) {
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
}

// Upper-cases with the full Unicode mapping. GLib stops at a NUL, so each
// NUL-separated run is mapped on its own and the NULs kept.
std::string unicode_upper(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    auto nul = text.find('\0', start);
    std::string_view run = text.substr(start, nul - start);
    if (g_utf8_validate(run.data(), static_cast<gssize>(run.size()), nullptr)) {
      GCharPtr upper(g_utf8_strup(run.data(), static_cast<gssize>(run.size())));
      out += upper.get();
    } else {
      out += run;  // not text: no method, and GLib must not read past it
    }
    if (nul == std::string_view::npos) break;
    out += '\0';
    start = nul + 1;
  }
  return out;
}

}  // namespace

bool is_tasks_path(std::string_view path) {
  if (!path.starts_with(kTasksRoot)) return false;
  std::string_view rest = path.substr(kTasksRoot.size());
  // The character after the root decides: "/app/tasks?x" passes, "/app/tasksfoo" does not.
  return rest.empty() || rest.front() == '/' || rest.front() == '?';
}

bool has_parent_segment(std::string_view path) {
  std::string cleaned = without_tabs_and_newlines(path);
  for (char& c : cleaned) {
    if (c == '\\') c = '/';
  }
  // Stricter than a segment match: "/app/tasks/..foo" is refused too, and so is "/.." inside a
  // query.
  if (cleaned.find("/..") != std::string::npos) return true;
  if (ascii_lower(cleaned).find("%2e%2e") != std::string::npos) return true;
  for (auto segment : split_slashes(cleaned)) {
    if (is_double_dot(segment)) return true;
  }
  // The segments as the request path has them: trailing spaces and controls
  // dropped, and the last one ending where the query or the fragment begins
  // ("/app/tasks/%2e.?x" and "/app/tasks/.%2e\x01" both resolve to "/app/").
  while (!cleaned.empty() && static_cast<unsigned char>(cleaned.back()) <= 0x20) cleaned.pop_back();
  for (auto segment :
       split_slashes(std::string_view(cleaned).substr(0, cleaned.find_first_of("?#")))) {
    if (is_double_dot(segment)) return true;
  }
  return false;
}

bool has_encoded_separator_or_dot(std::string_view path) {
  std::string cleaned = without_tabs_and_newlines(path);
  cleaned = cleaned.substr(0, cleaned.find_first_of("?#"));
  for (char& c : cleaned) {
    if (c == '\\') c = '/';
  }
  std::string lower = ascii_lower(cleaned);
  if (lower.find("%2f") != std::string::npos || lower.find("%5c") != std::string::npos) return true;
  for (auto segment : split_slashes(lower)) {
    // A plain "." segment passes, as the URL builder drops it; so does "v1%2e2", which reads
    // "v1.2" and is no dot segment.
    if (segment.find("%2e") != std::string_view::npos &&
        (is_single_dot(segment) || is_double_dot(segment))) {
      return true;
    }
  }
  return false;
}

std::expected<std::string, std::string> tasks_method(std::string_view method) {
  static constexpr std::array<std::string_view, 4> kAllowed{"GET", "POST", "PUT", "DELETE"};
  std::string upper = unicode_upper(method);
  for (auto allowed : kAllowed) {
    if (upper == allowed) return upper;
  }
  return std::unexpected("Unsupported method: " + upper);
}

std::string web_path_and_query(std::string_view input) {
  std::string text = without_tabs_and_newlines(input);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.pop_back();
  text = text.substr(0, text.find('#'));  // the fragment never reaches the server

  auto question = text.find('?');
  std::string path = text.substr(0, question);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  std::string result;
  std::vector<std::string> segments;
  // The leading slash is skipped because each segment gets its own below; otherwise "/app" would
  // come out as "//app".
  auto parts = split_slashes(std::string_view(path).substr(path.starts_with('/') ? 1 : 0));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    bool last = i + 1 == parts.size();
    if (is_double_dot(part)) {
      // At the root there is nothing to remove, so a surplus ".." has no effect.
      if (!segments.empty()) segments.pop_back();
      // The empty segment keeps the closing slash: "/app/tasks/x/.." leaves "app", "tasks", "" and
      // gives "/app/tasks/".
      if (last) segments.emplace_back();
    } else if (is_single_dot(part)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percent_encode_set(part, encode_in_path));
    }
  }
  for (const auto& segment : segments) result += "/" + segment;
  if (result.empty()) result = "/";
  // Tests for the question mark, not for text after it, so "/app/tasks?" keeps its bare "?".
  if (question != std::string::npos) {
    result +=
        "?" + percent_encode_set(std::string_view(text).substr(question + 1), encode_in_query);
  }
  return result;
}

}  // namespace qv
