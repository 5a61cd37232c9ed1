// The page's origin and how its requests are answered from the embedded
// assets. The origin is a custom URI scheme of its own (not the "quorvane"
// link scheme), registered secure and CORS-enabled, and the same on every run
// so that the page's local storage persists.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/embedded_files.hpp"

namespace qv {

inline constexpr char kPageScheme[] = "quorvane-app";
inline constexpr char kPageOrigin[] = "quorvane-app://localhost";
inline constexpr char kPageStartUri[] = "quorvane-app://localhost/index.html";

// True when uri is on the page's origin (scheme and host exactly).
bool is_page_origin(std::string_view uri);

// The request's path, decoded: query and fragment dropped, one trailing "/"
// removed, percent-decoded (unless a "%" in it starts no escape: then it is
// kept as written), the leading "/" dropped; an address outside the page's
// origin, or the root, gives "index.html".
std::string asset_request_path(std::string_view uri);

struct ServedAsset {
  std::string key;  // the table key that answered
  std::string content_type;
  std::string body;
};

// Answers one request: the exact key, then key + ".html", key + "/index.html",
// and finally "/index.html". The exact key is served with the table's content
// type, a fallback with the type of the requested path's extension. Fails
// (with the text to log) when even the last is absent or does not decode.
// Fallbacks are logged at debug.
std::expected<ServedAsset, std::string> serve_asset(const EmbeddedFiles& assets,
                                                    std::string_view uri);

}  // namespace qv
