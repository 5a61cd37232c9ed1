#include "shell/main_window.hpp"

#include <malloc.h>

#include <cstdlib>
#include <string_view>

#include <spdlog/spdlog.h>

#include "model/json.hpp"
#include "shell/asset_protocol.hpp"
#include "shell/bridge.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/page_paths.hpp"
#include "shell/page_scheme.hpp"
#include "shell/platform_ops.hpp"

namespace qv {

namespace {

bool automation_requested() {
  const char* v = std::getenv(kWebDriverAutomationEnv);
  return v && std::string_view(v) == "1";
}

// Storage that outlives the run, so the page's local storage persists.
GObjectPtr<WebKitWebContext> make_web_context(Shell& shell) {
  const std::string& id = shell.context.config.identifier;
  GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr));
  GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr));
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  GObjectPtr<WebKitWebContext> web(webkit_web_context_new_with_website_data_manager(data.get()));
  register_page_scheme(shell, web.get());
  return web;
}

// Only the page's own origin is shown in the window. Every navigation is
// decided before it starts: one to any other address (another host, but also
// about:blank, about:srcdoc or a data: address, which load without a response
// to check) is refused, whether it comes from a link, a script, history or a
// redirect. WebKit does not say which frame a navigation is for, so frames
// inside the page are held to the same rule; the page embeds none. A load
// that still starts off the origin is stopped, and its error page is not
// shown either.
void refuse_navigation(Shell& shell, std::string_view uri) {
  spdlog::warn("Navigation away from the page refused: {}", uri);
  webkit_web_view_stop_loading(shell.view);
}

const char* navigation_uri(WebKitPolicyDecision* decision) {
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri ? uri : "";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    const std::string uri = navigation_uri(decision);
    webkit_policy_decision_ignore(decision);
    auto opened = open_with_shell(uri);
    if (!opened) spdlog::warn("New window refused: {}", opened.error());
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    const char* uri = navigation_uri(decision);
    if (is_page_origin(uri)) return FALSE;
    spdlog::warn("Navigation away from the page refused: {}", uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (uri && is_page_origin(uri)) return FALSE;
    spdlog::warn("Navigation away from the page refused: {}", uri ? uri : "");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Loading the page decodes its files, and its start-up's first replies are
// parsed on the runtime's threads; the allocator keeps what they freed in
// per-thread pools. A second after the page has loaded that burst is over:
// the free pages go back to the system (about 1 MiB).
constexpr guint kReleaseAfterLoadMs = 1000;

void release_startup_memory(gpointer) {
  malloc_trim(0);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri || !is_page_origin(uri)) refuse_navigation(shell, uri ? uri : "");
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    shell.startup.reached("page committed");
    reset_page_listeners(shell);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    shell.startup.reached("page loaded");
    g_timeout_add_once(kReleaseAfterLoadMs, release_startup_memory, nullptr);
    shell.startup.finish();
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  if (uri && is_page_origin(uri)) {
    spdlog::error("The page failed to load: {}", error ? error->message : "unknown error");
    return FALSE;
  }
  return TRUE;  // no error page in place of the application's page
}

// A crashed web process leaves a blank window: load the page again.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  spdlog::error("The page's web process ended ({}); loading the page again",
                reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "over its memory limit");
  webkit_web_view_load_uri(view, kPageStartUri);
}

// Closing the web view (window.close(), or a WebDriver session ending) closes
// the window, which ends the application.
void on_view_close(WebKitWebView*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.window) gtk_widget_destroy(shell.window);
}

// Drops: the web view asks for the data while the drag moves and again at the
// drop; the paths are announced once, at the drop.
void announce_drop(Shell& shell) {
  for (const std::string& refusal : shell.drop.refused) spdlog::warn("Drop: {}", refusal);
  if (!shell.drop.paths.empty()) {
    Json payload = {{"paths", shell.drop.paths}};
    emit_event(shell, kDragDropEvent, write_json(payload));
  }
  shell.drop = DropState{};
}

void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.drop.context != context) shell.drop = DropState{context};
  shell.drop.paths.clear();
  shell.drop.refused.clear();
  gchar** uris = gtk_selection_data_get_uris(selection);
  for (gchar** u = uris; u && *u; ++u) {
    GCharPtr path(g_filename_from_uri(*u, nullptr, nullptr));
    if (!path) continue;  // not a local file
    auto for_page = path_for_page(path.get());
    if (for_page) {
      shell.drop.paths.push_back(std::move(*for_page));
    } else {
      shell.drop.refused.push_back(std::move(for_page.error()));
    }
  }
  g_strfreev(uris);
  if (shell.drop.dropped) announce_drop(shell);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.drop.context == context && !shell.drop.paths.empty()) {
    announce_drop(shell);
  } else {
    shell.drop = DropState{context, {}, true};
  }
  return FALSE;  // the web view still handles the drop for the page's own drop events
}

GtkWidget* on_automation_web_view(WebKitAutomationSession*, gpointer data) {
  return GTK_WIDGET(static_cast<Shell*>(data)->view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell.context.config.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_web_view), data);
}

WebKitWebView* make_web_view(Shell& shell, WebKitWebContext* web) {
  const bool automation = automation_requested();
  if (automation) {
    spdlog::info("WebDriver automation allowed ({}=1)", kWebDriverAutomationEnv);
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  install_bridge(shell, content.get());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                            "user-content-manager", content.get(),
                                            "is-controlled-by-automation", automation, nullptr));
  // The page is a plain document: drawn in software it needs no GL stack in
  // the web process (about 90 MiB less under Mesa) and shows no blank window
  // on drivers that fail at compositing.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &shell);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &shell);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &shell);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
  if (shell.context.config.window.drag_drop_enabled) {
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &shell);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &shell);
  }
  return view;
}

// The icon compiled into the program (icons/icons.gresource.xml), in every
// size, read from the resource: looking it up by name would first build the
// icon theme, tens of milliseconds before the window can show. Dialogs get
// it too.
void set_window_icon(Shell& shell, GtkWindow* window) {
  const char* base = g_application_get_resource_base_path(G_APPLICATION(shell.app));
  GList* icons = nullptr;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const std::string path = fmt::format("{}/icons/{}x{}/apps/{}.png", base ? base : "", size, size,
                                         shell.context.config.identifier);
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource(path.c_str(), nullptr)) {
      icons = g_list_append(icons, icon);
    }
  }
  if (!icons) {
    spdlog::warn("The window icon is missing from the program's resources");
    return;
  }
  gtk_window_set_default_icon_list(icons);
  gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace

void start_page(Shell& shell) {
  if (shell.view) return;
  shell.web_context = make_web_context(shell);
  shell.view = make_web_view(shell, shell.web_context.get());
  g_object_ref_sink(shell.view);  // held here until the window takes it
  webkit_web_view_load_uri(shell.view, kPageStartUri);
  shell.startup.reached("page load started");
}

void drop_page(Shell& shell) {
  if (!shell.view || shell.window) return;
  gtk_widget_destroy(GTK_WIDGET(shell.view));
  g_object_unref(shell.view);
  shell.view = nullptr;
  shell.web_context.reset();
}

void create_main_window(Shell& shell) {
  const WindowConfig& w = shell.context.config.window;
  GtkWidget* window = gtk_application_window_new(shell.app);
  gtk_window_set_title(GTK_WINDOW(window), w.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
  GdkGeometry limits{};
  limits.min_width = w.min_width;
  limits.min_height = w.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), w.resizable);
  if (w.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_widget_set_name(window, w.label.c_str());
  set_window_icon(shell, GTK_WINDOW(window));
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto& s = *static_cast<Shell*>(data);
                     s.window = nullptr;
                     s.view = nullptr;
                   }),
                   &shell);

  start_page(shell);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
  g_object_unref(shell.view);  // the window holds it now
  shell.window = window;
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

void present_main_window(Shell& shell) {
  if (!shell.window) return;
  gtk_widget_show(shell.window);
  gtk_window_deiconify(GTK_WINDOW(shell.window));
  gtk_window_present(GTK_WINDOW(shell.window));
}

void ShellHandle::show_main_window() {
  shell_.queue.post([this] { present_main_window(shell_); });
}

void ShellHandle::quit(int status) {
  shell_.queue.post([this, status] {
    shell_.exit_status = status;
    g_application_quit(G_APPLICATION(shell_.app));
  });
}

}  // namespace qv
