// The signals by which the system asks a running program to end (SIGTERM
// from the session or a service manager, SIGINT from a terminal, SIGHUP when
// the terminal goes) are answered on the main context, through the same path
// as the tray's "Quit": the window, the page and the background work end in
// order and the watched-folder list's queued write reaches its file. A signal
// is only noted where it lands (GLib's own handler); the work runs later, on
// the main thread, so nothing unsafe in a signal handler is done. GLib only:
// unit-tested.
#pragma once

#include <functional>

#include <glib.h>

namespace qv {

class QuitSignals {
 public:
  // From now until this object goes, each of the three signals calls `quit`
  // with the signal's number, on the thread that runs the default main
  // context, once for all of them: a signal that comes while the program is
  // already ending is logged and changes nothing, so it neither starts a
  // second end nor kills the program half-way through its clean-up.
  explicit QuitSignals(std::function<void(int signal)> quit);
  // Stops watching: the signals have their default action again.
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  static gboolean on_signal(gpointer data);

  struct Watch {
    QuitSignals* owner;
    int signal;
    const char* name;
  };
  std::function<void(int)> quit_;
  bool ending_ = false;
  Watch watches_[3];
  guint sources_[3] = {};
};

}  // namespace qv
