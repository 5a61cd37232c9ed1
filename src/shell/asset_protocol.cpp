#include "shell/asset_protocol.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>
#include <glib.h>
#include <spdlog/spdlog.h>

#include "service/glib_ptr.hpp"
#include "shell/asset_types.hpp"

namespace qv {

namespace {

// A path with a "%" that starts no escape is taken as written.
std::string percent_decode(std::string_view s) {
  GBytesPtr bytes(g_uri_unescape_bytes(s.data(), static_cast<gssize>(s.size()), nullptr, nullptr));
  if (!bytes) return std::string(s);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return size == 0 ? std::string() : std::string(data, size);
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
