/*
 * Binds libcurl at run time and hands out one shared table of its functions. The first call of
 * load_curl runs open_curl, which fills the table through load_functions and then initialises the
 * library. Whatever comes of it, table or error text, is kept and answered to later calls.
 */
#include "main/curl_library.hpp"

#include "main/loaded_library.hpp"

namespace qv {

namespace {

constexpr char kCurlLibrary[] = "libcurl.so.4";

// The table and the one function called only once, to set the library up.
struct LoadedCurl {
  CurlApi api;
  decltype(&curl_global_init) global_init;
};

std::expected<CurlApi, std::string> open_curl() {
  auto loaded =
      load_functions<LoadedCurl>(kCurlLibrary, [](LibraryFunctions& functions, LoadedCurl& curl) {
        // Each name must match the member it fills: find casts the address to the member's type,
        // so a mismatched pair still compiles and goes wrong only when called.
        functions.find(curl.global_init, "curl_global_init");
        CurlApi& api = curl.api;
        functions.find(api.easy_init, "curl_easy_init");
        functions.find(api.easy_setopt, "curl_easy_setopt");
        functions.find(api.easy_perform, "curl_easy_perform");
        functions.find(api.easy_getinfo, "curl_easy_getinfo");
        functions.find(api.easy_cleanup, "curl_easy_cleanup");
        functions.find(api.slist_append, "curl_slist_append");
        functions.find(api.slist_free_all, "curl_slist_free_all");
        functions.find(api.mime_init, "curl_mime_init");
        functions.find(api.mime_addpart, "curl_mime_addpart");
        functions.find(api.mime_name, "curl_mime_name");
        functions.find(api.mime_filename, "curl_mime_filename");
        functions.find(api.mime_type, "curl_mime_type");
        functions.find(api.mime_data_cb, "curl_mime_data_cb");
        functions.find(api.mime_free, "curl_mime_free");
        functions.find(api.url, "curl_url");
        functions.find(api.url_set, "curl_url_set");
        functions.find(api.url_get, "curl_url_get");
        functions.find(api.url_cleanup, "curl_url_cleanup");
        functions.find(api.free, "curl_free");
      });
  if (!loaded) return std::unexpected(loaded.error());
  // Done before the table is handed out, because no other libcurl function should run ahead of the
  // global set-up.
  if (loaded->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return std::unexpected(std::string(kCurlLibrary) + " could not be set up");
  }
  return loaded->api;
}

}  // namespace

std::expected<const CurlApi*, std::string> load_curl() {
  // Set up once for the process: the table never changes afterwards.
  static const std::expected<CurlApi, std::string> loaded = open_curl();
  // A failure is kept too: once opening has failed, later calls get the same text without another
  // try.
  if (!loaded) return std::unexpected(loaded.error());
  // Points into the static above, so callers share the table and must not free it.
  return &*loaded;
}

}  // namespace qv
