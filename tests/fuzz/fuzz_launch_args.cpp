// A launch's arguments (NUL-separated in the input) through the rules that
// route them: every application link goes to exactly one of the three link
// lists, upload paths are arguments that do not begin with "-" and become
// absolute, and the log line quotes each argument reversibly, with no raw
// control character and no link query.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/launch_args.hpp"

namespace {

std::vector<std::string> split_args(std::string_view input) {
  std::vector<std::string> args;
  std::size_t start = 0;
  while (true) {
    const std::size_t nul = input.find('\0', start);
    args.emplace_back(input.substr(start, nul - start));
    if (nul == std::string_view::npos) return args;
    start = nul + 1;
  }
}

std::size_t count(const std::vector<std::string>& list, const std::string& item) {
  std::size_t n = 0;
  for (const auto& x : list) n += x == item;
  return n;
}

// Undoes the log's quoting of one argument starting at text[at] (the opening
// quote); moves `at` past the closing quote. Aborts on anything the quoting
// never writes.
std::string unquote(std::string_view text, std::size_t& at) {
  if (at >= text.size() || text[at] != '"') std::abort();
  std::string out;
  for (++at; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      ++at;
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++at >= text.size()) std::abort();
    switch (text[at]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case 'u': {
        const std::size_t close = text.find('}', at);
        if (at + 1 >= text.size() || text[at + 1] != '{' || close == std::string_view::npos) {
          std::abort();
        }
        out += static_cast<char>(
            std::stoi(std::string(text.substr(at + 2, close - at - 2)), nullptr, 16));
        at = close;
        break;
      }
      default:
        std::abort();
    }
  }
  std::abort();  // no closing quote
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const auto args = split_args(std::string_view(reinterpret_cast<const char*>(data), size));

  const auto auth = qv::collect_auth_callback_urls(args);
  const auto upload = qv::collect_stowbay_upload_urls(args);
  const auto other = qv::collect_other_app_links(args);
  const auto links = qv::collect_app_links(args);
  if (auth.size() + upload.size() + other.size() != links.size()) std::abort();
  for (const auto& link : links) {
    if (count(auth, link) + count(upload, link) + count(other, link) != count(links, link)) {
      std::abort();
    }
  }

  const auto paths = qv::collect_cli_upload_paths(args);
  for (const auto& p : paths) {
    if (p.starts_with('-') || count(args, p) == 0) std::abort();
  }
  const auto absolute = qv::absolute_against(paths, "/work/folder");
  if (absolute.size() != paths.size()) std::abort();
  for (const auto& p : absolute) {
    if (!p.empty() && !p.starts_with('/') && !p.starts_with(qv::kAppLinkPrefix)) std::abort();
  }

  const std::string log = qv::args_for_log(args);
  for (unsigned char c : log) {
    if (c < 0x20 || c == 0x7f) std::abort();
  }
  if (log.size() < 2 || log.front() != '[' || log.back() != ']') std::abort();
  std::size_t at = 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) {
      if (log.compare(at, 2, ", ") != 0) std::abort();
      at += 2;
    }
    const std::string shown = unquote(log, at);
    const std::string& arg = args[i];
    if (arg.starts_with(qv::kAppLinkPrefix) && arg.find('?') != std::string::npos) {
      // The link up to its query, then "?…" and nothing of the query.
      if (shown != arg.substr(0, arg.find('?')) + "?…") std::abort();
    } else if (shown != arg) {
      std::abort();
    }
  }
  if (at != log.size() - 1) std::abort();
  return 0;
}
