// A reply's body decoded with the charset its Content-Type names. The input's
// first line is the Content-Type value, the rest the body. Whatever both
// hold, the text is well-formed UTF-8 and no longer than asked; the start of
// the text is the start of the whole text, with "more" set exactly when the
// whole is longer; a UTF-8 body that is already well-formed comes back
// unchanged; the error snippet and the bounded text are well-formed too.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/service_frame.hpp"
#include "service/text_rules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos || newline > 200) return 0;
  const std::string_view type = input.substr(0, newline);
  const std::string_view body = input.substr(newline + 1);

  // Every byte gives at most one character, so this is the whole text.
  const qv::TextStart whole = qv::decode_text_start(body, type, body.size() + 1);
  if (!qv::is_valid_utf8(whole.text) || whole.more) std::abort();
  const std::size_t chars = qv::count_chars(whole.text);
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, chars}) {
    const qv::TextStart start = qv::decode_text_start(body, type, n);
    if (!qv::is_valid_utf8(start.text) || qv::count_chars(start.text) > n) std::abort();
    if (!std::string_view(whole.text).starts_with(start.text)) std::abort();
    if (start.more != (chars > qv::count_chars(start.text))) std::abort();
  }

  std::string lower(type);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("charset") == std::string::npos && qv::is_valid_utf8(body) && whole.text != body) {
    std::abort();
  }

  qv::HttpReply reply;
  reply.status = 500;
  reply.headers.emplace_back("content-type", std::string(type));
  reply.body = std::string(body);
  if (!qv::is_valid_utf8(qv::error_snippet(reply))) std::abort();
  const std::string bounded = qv::bounded_reply_text(reply);
  if (!qv::is_valid_utf8(bounded) || bounded.size() > qv::kReplyTextBytes + 3) std::abort();
  return 0;
}
