// The rules of the tasks proxy: which paths and methods it forwards, and how
// a page's path becomes the request URL.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qv {

// Exactly "/app/tasks", or anything below it ("/app/tasks/..." or
// "/app/tasks?..."). Byte for byte, case-sensitive.
bool is_tasks_path(std::string_view path);

// True when the path, with tab, CR and LF removed and "\" read as "/", names
// a parent directory in any spelling: a ".." segment (each "%2e" read as a
// dot; trailing spaces and controls dropped, the last segment of the path
// ending at "?" or "#"), "/.." anywhere, or "%2e%2e" anywhere (any letter
// case).
bool has_parent_segment(std::string_view path);

// True when the path part (up to "?" or "#"), with tab, CR and LF removed,
// holds an encoded "/" or "\" ("%2f", "%5c", either case) or an encoded dot
// segment (one that reads "." or ".." once each "%2e" in it is taken as a
// dot). A server that decodes them before it resolves dot segments would
// read another path than the one checked here.
bool has_encoded_separator_or_dot(std::string_view path);

// The method upper-cased with the full Unicode case mapping ("poſt" gives
// "POST"), when it is GET, POST, PUT or DELETE; else the error
// "Unsupported method: {}" naming the upper-cased text.
std::expected<std::string, std::string> tasks_method(std::string_view method);

// The path and query as a web-standard URL parser leaves them: tab, CR and LF
// removed, trailing spaces and control characters dropped, "\" read as "/",
// "." segments resolved, the fragment dropped, and spaces, quotes, control
// and non-ASCII characters percent-encoded. What comes out holds no control
// character or space.
std::string web_path_and_query(std::string_view path);

}  // namespace qv
