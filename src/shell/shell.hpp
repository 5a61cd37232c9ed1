// The desktop shell's state: the one object the GTK layer hangs everything on
// (window, web view, bridge, tray). It lives in main() for the life of the
// application and is touched only on the GTK main thread, except for `queue`
// and the two platform objects, which any thread may call. The state, the
// runtime and the context it is given must outlive it; before it goes, it
// ends the background work that refers to it (end_background_work).
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "commands/command_context.hpp"
#include "service/glib_ptr.hpp"
#include "shell/app_context.hpp"
#include "shell/held_events.hpp"
#include "shell/main_thread_queue.hpp"
#include "shell/page_outbox.hpp"
#include "shell/portal_shortcuts.hpp"
#include "shell/quit_signals.hpp"
#include "shell/startup_steps.hpp"
#include "shell/updater.hpp"

namespace qv {

struct Shell;

// Hands one batch of events to the page's listeners (bridge.cpp). Main thread.
void deliver_to_page(Shell& shell, std::vector<PageEvent> batch);

// Events to the page, from any thread, through the main-thread queue.
class ShellEvents : public EventSink {
 public:
  explicit ShellEvents(Shell& shell) : shell_(shell) {}
  void emit(std::string_view event, std::string payload_json) override;

 private:
  Shell& shell_;
};

class ShellHandle : public AppHandle {
 public:
  explicit ShellHandle(Shell& shell) : shell_(shell) {}
  void show_main_window() override;
  void quit(int status) override;

 private:
  Shell& shell_;
};

struct BridgeState {
  // Listener ids of the current page, by event name; cleared on every load.
  std::map<std::string, std::set<std::int64_t>> listeners;
  HeldEvents held;  // events waiting for the page to listen
};

struct DropState {
  GdkDragContext* context = nullptr;  // the drag the paths belong to (not owned)
  std::vector<std::string> paths;
  bool dropped = false;              // the drop came before its data
  std::vector<std::string> refused;  // why a dropped file is not handed to the page
};

struct Shell {
  Shell(AppState& state, Runtime& runtime, const AppContext& context,
        std::vector<std::string> launch_args, StartupSteps startup)
      : state(state),
        runtime(runtime),
        context(context),
        launch_args(std::move(launch_args)),
        startup(startup) {}
  ~Shell() { end_background_work(commands); }
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  AppState& state;
  Runtime& runtime;
  const AppContext& context;
  std::vector<std::string> launch_args;  // this process's own, program path first
  StartupSteps startup;

  MainThreadQueue queue;
  PageOutbox outbox{
      queue, [this](std::vector<PageEvent> batch) { deliver_to_page(*this, std::move(batch)); }};
  ShellEvents events{*this};
  ShellHandle handle{*this};
  CommandContext commands{state, events, handle, runtime};

  GtkApplication* app = nullptr;  // owned by run_shell
  GObjectPtr<WebKitWebContext> web_context;
  GtkWidget* window = nullptr;    // the window "main", owned by GTK
  WebKitWebView* view = nullptr;  // owned by the window
  GObjectPtr<GObject> tray;
  std::unique_ptr<PortalShortcuts> portal_shortcuts;  // on a session without X11
  std::optional<Updater> updater;
  BridgeState bridge;
  DropState drop;
  bool primary = false;  // this process runs the application (not a later launch)
  // Whether GLib hands notifications to a GTK notification server, which
  // shows a body as plain text (one owns "org.gtk.Notifications"), rather
  // than to a freedesktop one, which may read a body as markup. Asked at
  // start-up on a thread of its own; false when the bus cannot say.
  std::shared_future<bool> gtk_notification_server;
  int exit_status = 0;
  // SIGTERM, SIGINT and SIGHUP quit the one instance as the tray's "Quit"
  // does. Set when this process becomes the one instance; a member, so that
  // it goes after the destructor's end of the background work, and a signal
  // during that work is not taken for a second quit (nor kills it).
  std::unique_ptr<QuitSignals> quit_signals;
};

}  // namespace qv
