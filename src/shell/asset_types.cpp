/*
 * Decides a content type in two stages: asset_content_type compares the leading bytes with known
 * signatures, then turns to the extension table. A file named "a.bin" that begins with the PNG
 * signature is therefore "image/png". asset_type_by_extension also works alone, for a caller that
 * has only a path.
 */
#include "shell/asset_types.hpp"

#include <array>
#include <utility>

namespace qv {

namespace {

bool starts_with_bytes(std::string_view bytes, std::string_view magic, std::size_t at = 0) {
  // The size test comes first because substr throws when at lies past the end.
  return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

// Leading bytes of the binary kinds a page carries.
std::string_view sniffed_type(std::string_view b) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(b, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_bytes(b, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts_with_bytes(b, "GIF87a"sv) || starts_with_bytes(b, "GIF89a"sv)) return "image/gif";
  // Bytes 4 to 7 hold the RIFF size, which varies from file to file, so they are skipped.
  if (starts_with_bytes(b, "RIFF"sv) && starts_with_bytes(b, "WEBP"sv, 8)) return "image/webp";
  // The sv suffix keeps NUL bytes in the signature: as a plain C string this one would be empty
  // and match any file.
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

}  // namespace

std::string_view asset_type_by_extension(std::string_view path) {
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  // The last "." is sought in the whole path and letter case counts: "/v1.2/page" yields "2/page"
  // and "a.CSS" yields "CSS", and both end as "text/html".
  std::string_view ext = path.substr(dot + 1);
  if (ext == "txt") return "text/plain";
  for (const auto& [e, type] : kTypeByExtension) {
    if (e == ext) return type;
  }
  return "text/html";
}

std::string asset_content_type(std::string_view path, std::string_view bytes) {
  if (!path.ends_with(".svg")) {
    std::string_view sniffed = sniffed_type(bytes);
    if (!sniffed.empty()) return std::string(sniffed);
  }
  return std::string(asset_type_by_extension(path));
}

}  // namespace qv
