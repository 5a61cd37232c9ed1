// Files compiled into the executable: the page's build output and the
// application configuration. Each is stored as one brotli stream; the build
// generator (tools/embed_files.cpp) writes the tables sorted by key, with the
// hashes of the page's scripts beside them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv {

struct EmbeddedFile {
  std::string_view key;                   // "/" + the file's path in its folder
  std::span<const unsigned char> stored;  // one complete brotli stream
  std::string_view content_type;          // decided by the build (shell/asset_types.hpp)
};

enum class HashKind { kScript, kStyle };

// One Content-Security-Policy source: "'sha256-" + base64 digest + "'".
struct EmbeddedHash {
  HashKind kind;
  std::string_view value;
};

// The hashes of one HTML page's inline scripts.
struct EmbeddedPageHashes {
  std::string_view page;  // the page's key, e.g. "/index.html"
  std::span<const EmbeddedHash> hashes;
};

struct EmbeddedHashes {
  std::span<const EmbeddedHash> global;       // every script file of the table
  std::span<const EmbeddedPageHashes> pages;  // pages with inline scripts, by key
};

// A read-only view of one generated table. Lookups decode again every time;
// nothing is cached.
class EmbeddedFiles {
 public:
  explicit EmbeddedFiles(std::span<const EmbeddedFile> files, EmbeddedHashes hashes = {})
      : files_(files), hashes_(hashes) {}

  // The entry whose key equals `key` exactly, or none.
  const EmbeddedFile* find(std::string_view key) const;
  // The decoded bytes of `key`; none when absent or when the stream does not
  // decode.
  std::optional<std::string> read(std::string_view key) const;
  std::span<const EmbeddedFile> list() const { return files_; }

  // The global hash list: one script entry per script file of the table.
  std::span<const EmbeddedHash> global_hashes() const { return hashes_.global; }
  // The hashes of the inline scripts of the page `key`; empty for a page
  // without inline scripts and for any other key.
  std::span<const EmbeddedHash> page_hashes(std::string_view key) const;

 private:
  std::span<const EmbeddedFile> files_;
  EmbeddedHashes hashes_;
};

// Decodes one brotli stream; none when it is not a complete valid stream.
std::optional<std::string> brotli_decode(std::span<const unsigned char> stored);

// The generated tables and their hashes (defined by the build's generated
// sources).
std::span<const EmbeddedFile> embedded_ui_assets();
EmbeddedHashes embedded_ui_assets_hashes();
std::span<const EmbeddedFile> embedded_config_files();
EmbeddedHashes embedded_config_files_hashes();

}  // namespace qv
