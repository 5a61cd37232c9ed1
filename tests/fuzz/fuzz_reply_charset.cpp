// A reply's body decoded with the charset its Content-Type names. The input's
// first line is the Content-Type value, the rest the body. Whatever both
// hold, the text is well-formed UTF-8; a UTF-8 body that is already
// well-formed comes back unchanged, and the error snippet is cut at a
// character boundary.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "main/service_frame.hpp"
#include "main/text_rules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos || newline > 200) return 0;
  qv::HttpReply reply;
  reply.status = 500;
  reply.headers.emplace_back("content-type", std::string(input.substr(0, newline)));
  reply.body = std::string(input.substr(newline + 1));

  const std::string text = qv::reply_text(reply);
  if (!qv::is_valid_utf8(text)) std::abort();
  std::string type(input.substr(0, newline));
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (type.find("charset") == std::string::npos && qv::is_valid_utf8(reply.body) &&
      text != reply.body) {
    std::abort();
  }
  const std::string snippet = qv::error_snippet(reply);
  if (!qv::is_valid_utf8(snippet)) std::abort();
  return 0;
}
