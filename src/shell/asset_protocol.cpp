#include "shell/asset_protocol.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "shell/asset_types.hpp"

namespace qv {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" followed by anything but two hex digits stays as written.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

bool is_page_origin(std::string_view uri) {
  std::string_view origin = kPageOrigin;
  if (!uri.starts_with(origin)) return false;
  return uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
         uri[origin.size()] == '#';
}

std::string asset_request_path(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  std::string_view path;
  if (is_page_origin(uri)) path = uri.substr(std::string_view(kPageOrigin).size());
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::expected<ServedAsset, std::string> serve_asset(const EmbeddedFiles& assets,
                                                    std::string_view uri) {
  const std::string path = asset_request_path(uri);
  const std::array<std::string, 4> candidates{"/" + path, "/" + path + ".html",
                                              "/" + path + "/index.html", "/index.html"};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0) spdlog::debug("asset {} not found; trying {}", candidates[i - 1], candidates[i]);
    const EmbeddedFile* file = assets.find(candidates[i]);
    if (!file) continue;
    auto body = brotli_decode(file->stored);
    if (!body) return std::unexpected(fmt::format("asset {} could not be decoded", candidates[i]));
    // A file named by the path has the type the build decided for it. A
    // fallback answers with a page, whose bytes name no type: the requested
    // path's extension decides.
    std::string type(i == 0 ? file->content_type : asset_type_by_extension(path));
    return ServedAsset{candidates[i], std::move(type), std::move(*body)};
  }
  return std::unexpected(fmt::format("asset not found: {}", path));
}

}  // namespace qv
