// The reference for the shell benchmarks: the least a WebKitGTK window can be.
// One GtkWindow with one web view showing a page from a custom scheme, and one
// script message handler ("bare") that answers every message at once, the
// floor under any bridge round trip. It draws as the application does
// (software only). The page is an empty inline one, or, when QV_BARE_PAGE_DIR
// names a folder, the files of that folder (the application's built page),
// with a small bridge injected at document start in place of the
// application's. When QV_WEBDRIVER_AUTOMATION=1 it lets WebKitWebDriver drive
// the view, so the benchmark reaches both programs the same way.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kScheme[] = "bare";
constexpr char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title>"
    "<script>window.firstScriptAt = performance.now();</script></head><body></body></html>";

// Stands in for the application's bridge: every call is answered with null,
// and listening does nothing.
constexpr char kBridge[] =
    "window.quorvaneShell = {"
    "  invoke: (command, args) => window.webkit.messageHandlers.bare.postMessage(null),"
    "  listen: () => Promise.resolve(() => {}),"
    "};";

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* body = g_memory_input_stream_new_from_data(kPage, std::strlen(kPage), nullptr);
  webkit_uri_scheme_request_finish(request, body, std::strlen(kPage), "text/html");
  g_object_unref(body);
}

const char* content_type(const char* path) {
  struct Type {
    const char* suffix;
    const char* type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},   {".js", "text/javascript"}, {".css", "text/css"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"},     {".png", "image/png"},
  };
  for (const Type& t : kTypes) {
    if (g_str_has_suffix(path, t.suffix)) return t.type;
  }
  return "application/octet-stream";
}

// Serves the files of the page folder, index.html for the root.
void serve_folder(WebKitURISchemeRequest* request, gpointer folder) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || std::strcmp(path, "/") == 0 || !*path) path = "/index.html";
  gchar* file = g_build_filename(static_cast<const char*>(folder), path, nullptr);
  gchar* data = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (std::strstr(path, "..") || !g_file_get_contents(file, &data, &size, &error)) {
    if (!error) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  GInputStream* body = g_memory_input_stream_new_from_data(data, size, g_free);
  webkit_uri_scheme_request_finish(request, body, size, content_type(path));
  g_object_unref(body);
  g_free(file);
}

gboolean answer_message(WebKitUserContentManager*, JSCValue* message,
                        WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

WebKitWebView* hand_over_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), view);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    g_printerr("bare-window: no display\n");
    return 101;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  const char* folder = std::getenv("QV_BARE_PAGE_DIR");
  if (folder && *folder) {
    webkit_web_context_register_uri_scheme(context, kScheme, serve_folder,
                                           const_cast<char*>(folder), nullptr);
  } else {
    webkit_web_context_register_uri_scheme(context, kScheme, serve_page, nullptr, nullptr);
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  const char* automation = std::getenv("QV_WEBDRIVER_AUTOMATION");
  const bool automated = automation && std::strcmp(automation, "1") == 0;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(answer_message),
                   nullptr);
  if (folder && *folder) {
    WebKitUserScript* bridge =
        webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
  }
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content, "is-controlled-by-automation", automated, nullptr));
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (automated) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 750);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://app/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
