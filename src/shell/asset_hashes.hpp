// The hashes that a Content-Security-Policy would name for the page's
// scripts: computed by the build (tools/embed_files.cpp) for every script
// file and every inline script of an HTML page, and carried by the embedded
// asset table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// "'sha256-" + the standard base64 form of the SHA-256 digest of `bytes` +
// "'": 53 characters.
std::string csp_sha256(std::string_view bytes);

// The text of each inline script of an HTML page (a script element without a
// src attribute), in document order. Tag and attribute names match in any
// letter case.
std::vector<std::string_view> inline_scripts(std::string_view html);

}  // namespace qv
