/*
 * Looks files up in a generated table and unpacks them on demand. A read finds the entry by binary
 * search and hands its stored bytes to the decoder, which gives the whole content or nothing.
 * Entries and hash spans refer to the table's own memory; only decoded text belongs to the caller.
 */
#include "shell/embedded_files.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <brotli/decode.h>

namespace qv {

const EmbeddedFile* EmbeddedFiles::find(std::string_view key) const {
  // Correct only while the table is sorted by key. The search stops at the first key not below the
  // wanted one: with "/a" and "/c" stored, "/b" stops at "/c", and the equality test below turns
  // that into none.
  auto it = std::lower_bound(files_.begin(), files_.end(), key,
                             [](const EmbeddedFile& f, std::string_view k) { return f.key < k; });
  if (it == files_.end() || it->key != key) return nullptr;
  return &*it;
}

std::span<const EmbeddedHash> EmbeddedFiles::page_hashes(std::string_view key) const {
  for (const auto& page : hashes_.pages) {
    if (page.page == key) return page.hashes;
  }
  return {};
}

std::optional<std::string> EmbeddedFiles::read(std::string_view key) const {
  const EmbeddedFile* file = find(key);
  if (!file) return std::nullopt;
  return brotli_decode(file->stored);
}

std::optional<std::string> brotli_decode(std::span<const unsigned char> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  const std::uint8_t* next_in = stored.data();
  std::size_t avail_in = stored.size();
  unsigned char buffer[64 * 1024];
  for (;;) {
    // Only the output window starts afresh each round; next_in and avail_in keep the decoder's
    // place in the input.
    std::uint8_t* next_out = buffer;
    std::size_t avail_out = sizeof buffer;
    BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
    // Appended before the result is checked, because the final round can bring bytes too. With
    // 60000 of the 65536 bytes left free, 5536 are added.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // Trailing bytes after the stream mean the table is not what the build wrote.
      if (avail_in != 0) return std::nullopt;
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or the stream ended early
  }
}

}  // namespace qv
