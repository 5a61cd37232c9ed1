/*
 * Finds scripts by plain text search rather than with an HTML parser, and formats digests as CSP
 * sources. inline_scripts walks from one "<script" to the next, leaves out those for which
 * has_src_attribute is true, and returns views into the caller's text, which must outlive them.
 * csp_sha256 is independent of that walk.
 */
#include "shell/asset_hashes.hpp"

#include <openssl/evp.h>

#include <cctype>

namespace qv {

namespace {

// word must be in lower case, since only text is lowered before the comparison.
bool iequals_at(std::string_view text, std::size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  return true;
}

std::size_t ifind(std::string_view text, std::string_view word, std::size_t from) {
  for (std::size_t at = from; at + word.size() <= text.size(); ++at) {
    if (iequals_at(text, at, word)) return at;
  }
  return std::string_view::npos;
}

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':';
}

// True when the attributes of a start tag name "src" (outside quoted values).
bool has_src_attribute(std::string_view attributes) {
  char quote = 0;
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    const char c = attributes[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (iequals_at(attributes, i, "src") && (i == 0 || !is_name_char(attributes[i - 1])) &&
               (i + 3 == attributes.size() || !is_name_char(attributes[i + 3]))) {
      // Both neighbours were checked, so "data-src" and "srcset" do not count.
      return true;
    }
  }
  return false;
}

}  // namespace

std::string csp_sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  // Base64 makes 4 characters of every 3 bytes or part of 3, and EVP_EncodeBlock adds a NUL. The
  // 32-byte digest gives 44 characters; the returned length leaves the NUL out.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int written = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), written) + "'";
}

std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  std::size_t at = 0;
  while ((at = ifind(html, "<script", at)) != std::string_view::npos) {
    const std::size_t name_end = at + 7;
    if (name_end < html.size() && is_name_char(html[name_end])) {  // "<scripts", "<script-x"
      at = name_end;
      continue;
    }
    const std::size_t tag_end = html.find('>', name_end);
    if (tag_end == std::string_view::npos) break;
    const std::size_t body = tag_end + 1;
    const std::size_t close = ifind(html, "</script", body);
    // An element that is never closed runs to the end of the page.
    const std::size_t body_end = close == std::string_view::npos ? html.size() : close;
    if (!has_src_attribute(html.substr(name_end, tag_end - name_end))) {
      scripts.push_back(html.substr(body, body_end - body));
    }
    // Resuming after the body, even for a script with src, keeps a "<script" inside script text
    // from counting as an element.
    at = body_end;
  }
  return scripts;
}

}  // namespace qv
