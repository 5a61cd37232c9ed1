// libcurl, opened on the first request instead of at launch: loading it and
// the libraries it brings (TLS, LDAP, SSH, ...) is a good part of a process's
// start, and nothing needs it before the page makes its first call. The
// library is set up once (curl_global_init) and stays for the rest of the
// run.
#pragma once

#include <curl/curl.h>

#include <expected>
#include <string>

namespace qv {

// The libcurl functions the program calls, each as its header declares it.
struct CurlApi {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_mime_init) mime_init;
  decltype(&curl_mime_addpart) mime_addpart;
  decltype(&curl_mime_name) mime_name;
  decltype(&curl_mime_filename) mime_filename;
  decltype(&curl_mime_type) mime_type;
  decltype(&curl_mime_data_cb) mime_data_cb;
  decltype(&curl_mime_free) mime_free;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_free) free;
};

// Opens and sets up libcurl the first time (any thread; later calls wait for
// the first), then answers the same table; or why it cannot be used.
std::expected<const CurlApi*, std::string> load_curl();

}  // namespace qv
