/*
 * Answers the web view's requests for the page scheme from the embedded assets.
 * register_page_scheme ties on_page_request to a web context together with a plain pointer to the
 * Shell, so the Shell must live as long as requests can arrive. Each request is finished once,
 * with an error or with a complete response.
 */
#include "shell/page_scheme.hpp"

#include <spdlog/spdlog.h>

#include "shell/asset_protocol.hpp"

namespace qv {

namespace {

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto served = serve_asset(shell.context.assets, uri ? uri : "");
  if (!served) {
    spdlog::error("Page request {} failed: {}", uri ? uri : "", served.error());
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The size is read before the move empties the body. The string then lives on the heap and
  // belongs to the GBytes, whose free function deletes it, so the stream can still read it after
  // this function has returned.
  const gsize size = served->body.size();
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), served->content_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
  // Only requests served during start-up are recorded as start-up steps; later ones leave no trace
  // there.
  if (!shell.startup.finished()) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    shell.startup.reached(std::string("served ") + (path ? path : ""));
  }
}

}  // namespace

void register_page_scheme(Shell& shell, WebKitWebContext* web) {
  webkit_web_context_register_uri_scheme(web, kPageScheme, on_page_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace qv
