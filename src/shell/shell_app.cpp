#include "shell/shell_app.hpp"

#include <chrono>
#include <cstdio>
#include <future>

#include <spdlog/spdlog.h>

#include "filebox/watched_folders_file.hpp"
#include "model/json.hpp"
#include "shell/bridge.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/bus_name_probe.hpp"
#include "shell/global_shortcut.hpp"
#include "shell/launch_args.hpp"
#include "shell/main_window.hpp"
#include "shell/quit_signals.hpp"
#include "shell/tray.hpp"

namespace qv {

namespace {

using namespace std::chrono_literals;

// The first launch's paths wait this long, and then for the page to listen
// for them (at most kHandoverListenLimit more), so a slow start loses none.
constexpr auto kCliUploadDelay = 1500ms;
constexpr auto kHandoverListenLimit = 30s;

void send_list(Shell& shell, const char* event, const std::vector<std::string>& items) {
  if (!items.empty()) emit_event(shell, event, write_json(Json(items)));
}

void cli_upload_handoff(Shell& shell, std::vector<std::string> paths) {
  shell.runtime.post_after(kCliUploadDelay, [&shell, paths = std::move(paths)] {
    emit_when_listened(shell, "qv-stowbay-cli-upload", write_json(Json(paths)),
                       kHandoverListenLimit);
  });
}

int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!g_application_command_line_get_is_remote(command_line)) {
    // This process's own launch: the window and the setup hook, once.
    if (!shell.window) {
      create_main_window(shell);
      shell.startup.reached("window shown");
      setup_app(shell);
      shell.startup.reached("tray, shortcut and folder watcher set up");
    }
    return 0;
  }
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args = utf8_arguments(argc, argv);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(command_line);
  on_secondary_launch(shell, args, cwd ? cwd : "/");
  return 0;
}

// This process is the one instance (emitted only there). From now on the
// system's requests to end (SIGTERM, SIGINT, SIGHUP) end it through the tray's
// "Quit"; until now they end it the default way, when nothing of the session
// can have changed yet and a later launch must not wait on its hand-over.
void on_startup(GApplication*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  shell.primary = true;
  shell.quit_signals = std::make_unique<QuitSignals>([&shell](int) { shell.handle.quit(0); });
}

// The session is about to end: the end may still be cancelled, so the
// application keeps running, but what it has queued for the disk is written
// now, in case the session's end comes too quickly for a clean quit.
void on_query_end(GtkApplication*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  spdlog::info("The desktop session asks to end: writing the watched-folder list");
  shell.commands.files.watched_folders_store->flush();
}

}  // namespace

void setup_app(Shell& shell) {
  if (auto tray = setup_tray(shell); !tray) {
    spdlog::error("Failed to setup system tray: {}", tray.error());
  }
  if (auto shortcut = register_global_shortcuts(shell); !shortcut) {
    spdlog::error("Failed to setup global shortcuts: {}", shortcut.error());
  }
  restore_folder_watcher(shell.commands, shell.state);
  auto paths = collect_cli_upload_paths(shell.launch_args);
  if (!paths.empty()) {
    spdlog::info("Initial launch with --stowbay-upload: {} paths", paths.size());
    cli_upload_handoff(shell, std::move(paths));
  }
  spdlog::info("Quorvane Desktop ready");
}

void on_secondary_launch(Shell& shell, const std::vector<std::string>& args,
                         const std::filesystem::path& folder) {
  spdlog::info("Secondary launch intercepted with argv: {}", args_for_log(args));
  present_main_window(shell);
  send_list(shell, "qv-deep-link-forwarded", collect_auth_callback_urls(args));
  send_list(shell, "qv-stowbay-deep-link", collect_stowbay_upload_urls(args));
  send_list(shell, kDeepLinkEvent, collect_other_app_links(args));
  auto paths = absolute_against(collect_cli_upload_paths(args), folder);
  if (!paths.empty()) {
    spdlog::info("CLI --stowbay-upload forwarded {} paths", paths.size());
    send_list(shell, "qv-stowbay-cli-upload", paths);
  }
}

int run_shell(Shell& shell, int argc, char** argv) {
  // The session bus is connected before any other thread runs (connecting
  // reads the environment, which opening the display changes); the
  // registration below uses the same connection. Whether another instance
  // runs is asked on it while the display opens, and which kind of
  // notification server shows the notifications is asked beside it.
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  auto other_instance =
      std::async(std::launch::async, [bus = bus.get(), &id = shell.context.config.identifier] {
        return bus_name_owned(bus, id, true);
      });
  shell.gtk_notification_server =
      std::async(std::launch::async, [bus = GObjectPtr<GDBusConnection>(
                                          bus ? G_DBUS_CONNECTION(g_object_ref(bus.get()))
                                              : nullptr)] {
        const bool owned = bus_name_owned(bus.get(), "org.gtk.Notifications", false);
        if (owned)
          spdlog::info(
              "Desktop notifications go to a GTK notification server: bodies as plain text");
        return owned;
      }).share();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running the application: cannot open the display\n");
    return 101;
  }
  shell.startup.reached("display opened");
  // "register-session": the application registers with the desktop
  // session's manager, whose end of the session quits it (the path of the
  // tray's "Quit", as for the signals below); its question whether the
  // session may end first writes out the watched-folder list's queued change.
  GObjectPtr<GtkApplication> app(GTK_APPLICATION(g_object_new(
      GTK_TYPE_APPLICATION, "application-id", shell.context.config.identifier.c_str(), "flags",
      G_APPLICATION_HANDLES_COMMAND_LINE, "register-session", TRUE, nullptr)));
  shell.app = app.get();
  g_signal_connect(app.get(), "startup", G_CALLBACK(on_startup), &shell);
  g_signal_connect(app.get(), "query-end", G_CALLBACK(on_query_end), &shell);
  g_signal_connect(app.get(), "command-line", G_CALLBACK(on_command_line), &shell);
  // Activation over D-Bus (a click on one of the application's notifications)
  // brings the window forward.
  g_signal_connect(app.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     present_main_window(*static_cast<Shell*>(data));
                   }),
                   &shell);
  // When no other instance runs, this process will be the one: its page
  // starts loading now, and WebKit's processes start while the application
  // registers.
  if (!other_instance.get()) start_page(shell);
  // Registering decides whether this process is the one instance or hands
  // its launch over; when that cannot be done (another process holds the
  // name and does not answer), the application cannot start.
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app.get()), nullptr, &error)) {
    GErrorPtr owned(error);
    drop_page(shell);
    std::fprintf(stderr, "error while running the application: %s\n",
                 error ? error->message : "cannot register the application");
    shell.app = nullptr;
    return 101;
  }
  shell.startup.reached("instance registered");
  // Another instance took the name meanwhile: this launch hands over.
  if (g_application_get_is_remote(G_APPLICATION(app.get()))) drop_page(shell);
  const int status = g_application_run(G_APPLICATION(app.get()), argc, argv);
  // The window (still there after "Quit") and the tray call back into the
  // shell: they go before it.
  if (shell.window) gtk_widget_destroy(shell.window);
  drop_page(shell);  // a page no window took
  shell.tray.reset();
  shell.app = nullptr;
  if (shell.primary) return shell.exit_status;
  if (status == 0) {
    spdlog::info(
        "Quorvane Desktop is already running: handed this launch's arguments to its window");
  }
  return status;
}

}  // namespace qv
