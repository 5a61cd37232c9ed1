// The tasks proxy's path rules on any text a page could send: a path that
// passes the guards becomes a request target that stays below /app/tasks,
// holds no control character or space (nor a backslash in its path), and
// that a URL parser leaves as it is (nothing left for a server to resolve
// differently).
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "inbox/tasks_proxy_rules.hpp"

namespace {

struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The path and query that libcurl's parser makes of base + target; empty
// when it refuses the URL.
std::string parsed_target(const std::string& target) {
  std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
  const std::string whole = "http://127.0.0.1:1" + target;
  if (curl_url_set(url.get(), CURLUPART_URL, whole.c_str(), 0) != CURLUE_OK) return {};
  std::string out;
  char* part = nullptr;
  if (curl_url_get(url.get(), CURLUPART_PATH, &part, 0) == CURLUE_OK) out = part;
  curl_free(part);
  part = nullptr;
  if (curl_url_get(url.get(), CURLUPART_QUERY, &part, 0) == CURLUE_OK)
    out += "?" + std::string(part);
  curl_free(part);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  (void)qv::tasks_method(path);
  if (!qv::is_tasks_path(path) || qv::has_parent_segment(path)) return 0;
  const std::string target = qv::web_path_and_query(path);
  for (unsigned char c : target) {
    if (c <= 0x20 || c >= 0x7f || c == '#') std::abort();
  }
  const std::string_view t = target;
  // A web-standard parser reads "\\" as "/" in the path only; the query keeps it.
  if (t.substr(0, t.find('?')).find('\\') != std::string_view::npos) std::abort();
  if (!t.starts_with("/app/tasks")) std::abort();
  const std::string_view rest = t.substr(10);
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?') std::abort();
  if (parsed_target(target) != target) std::abort();
  return 0;
}
