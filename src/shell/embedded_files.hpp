// Files compiled into the executable: the page's build output and the
// application configuration. Each is stored as one brotli stream; the build
// generator (tools/embed_files.cpp) writes the tables sorted by key.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv {

struct EmbeddedFile {
  std::string_view key;                   // "/" + the file's path in its folder
  std::span<const unsigned char> stored;  // one complete brotli stream
};

// A read-only view of one generated table. Lookups decode again every time;
// nothing is cached.
class EmbeddedFiles {
 public:
  explicit EmbeddedFiles(std::span<const EmbeddedFile> files) : files_(files) {}

  // The entry whose key equals `key` exactly, or none.
  const EmbeddedFile* find(std::string_view key) const;
  // The decoded bytes of `key`; none when absent or when the stream does not
  // decode.
  std::optional<std::string> read(std::string_view key) const;
  std::span<const EmbeddedFile> list() const { return files_; }

 private:
  std::span<const EmbeddedFile> files_;
};

// Decodes one brotli stream; none when it is not a complete valid stream.
std::optional<std::string> brotli_decode(std::span<const unsigned char> stored);

// The generated tables (defined by the build's generated sources).
std::span<const EmbeddedFile> embedded_ui_assets();
std::span<const EmbeddedFile> embedded_config_files();

}  // namespace qv
