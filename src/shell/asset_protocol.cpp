#include "shell/asset_protocol.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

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

bool starts_with_bytes(std::string_view bytes, std::string_view magic, std::size_t at = 0) {
  return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

// Leading bytes of the binary kinds a page carries.
std::string_view sniffed_type(std::string_view b) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(b, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_bytes(b, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts_with_bytes(b, "GIF87a"sv) || starts_with_bytes(b, "GIF89a"sv)) return "image/gif";
  if (starts_with_bytes(b, "RIFF"sv) && starts_with_bytes(b, "WEBP"sv, 8)) return "image/webp";
  if (starts_with_bytes(b, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (starts_with_bytes(b, "wOFF"sv)) return "font/woff";
  if (starts_with_bytes(b, "wOF2"sv)) return "font/woff2";
  if (starts_with_bytes(b, "\x00\x01\x00\x00\x00"sv)) return "font/ttf";
  if (starts_with_bytes(b, "OTTO"sv)) return "font/otf";
  if (starts_with_bytes(b, "%PDF"sv)) return "application/pdf";
  if (starts_with_bytes(b, "\x00\x61\x73\x6D"sv)) return "application/wasm";
  return {};
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kTypeByExtension{{
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
}};

std::string_view type_by_extension(std::string_view path) {
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  std::string_view ext = path.substr(dot + 1);
  if (ext == "txt") return "text/plain";
  for (const auto& [e, type] : kTypeByExtension) {
    if (e == ext) return type;
  }
  return "text/html";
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

std::string asset_content_type(std::string_view path, std::string_view bytes) {
  if (!path.ends_with(".svg")) {
    std::string_view sniffed = sniffed_type(bytes);
    if (!sniffed.empty()) return std::string(sniffed);
  }
  return std::string(type_by_extension(path));
}

std::expected<ServedAsset, std::string> serve_asset(const EmbeddedFiles& assets,
                                                    std::string_view uri) {
  const std::string path = asset_request_path(uri);
  const std::array<std::string, 4> candidates{"/" + path, "/" + path + ".html",
                                              "/" + path + "/index.html", "/index.html"};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0) spdlog::debug("asset {} not found; trying {}", candidates[i - 1], candidates[i]);
    if (!assets.find(candidates[i])) continue;
    auto body = assets.read(candidates[i]);
    if (!body) return std::unexpected(fmt::format("asset {} could not be decoded", candidates[i]));
    std::string type = asset_content_type(path, *body);
    return ServedAsset{candidates[i], std::move(type), std::move(*body)};
  }
  return std::unexpected(fmt::format("asset not found: {}", path));
}

}  // namespace qv
