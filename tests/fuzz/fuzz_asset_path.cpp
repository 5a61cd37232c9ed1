// Resolution of a page request to an embedded asset: any address resolves to
// an entry of the table (the page itself at worst) without leaving it.
#include <brotli/encode.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_protocol.hpp"

namespace {

// Gives text as a Brotli stream. size goes in as the room available and comes out as the bytes
// written, to which the buffer is then cut.
std::vector<unsigned char> compress(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// Four assets whose content is their own key, so a served body shows which entry it came from.
// Both key lists must keep the same order, since streams and keys are paired by index.
struct Table {
  Table() {
    for (auto key : {"/assets/app.js", "/assets/style.css", "/docs/index.html", "/index.html"}) {
      streams.push_back(compress(key));
    }
    const char* keys[] = {"/assets/app.js", "/assets/style.css", "/docs/index.html", "/index.html"};
    for (std::size_t i = 0; i < streams.size(); ++i)
      files.push_back({keys[i], streams[i], "text/plain"});
  }
  std::vector<std::vector<unsigned char>> streams;
  std::vector<qv::EmbeddedFile> files;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and reused, so compression is not repeated for each one.
  static const Table table;
  const qv::EmbeddedFiles assets(table.files);
  const std::string_view uri(reinterpret_cast<const char*>(data), size);
  auto served = qv::serve_asset(assets, uri);
  // For "/docs/index.html" the decoded body must be exactly "/docs/index.html"; a mismatch means
  // the wrong entry or a damaged body.
  if (!served || !assets.find(served->key) || served->body != served->key ||
      served->content_type.empty()) {
    std::abort();
  }
  return 0;
}
