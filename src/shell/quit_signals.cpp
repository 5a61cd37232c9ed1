/*
 * Turns the three signals into GLib sources that share one flag, so the first to arrive calls
 * `quit_` and later ones are only logged.
 */
#include "shell/quit_signals.hpp"

#include <signal.h>

#include <glib-unix.h>
#include <spdlog/spdlog.h>

namespace qv {

QuitSignals::QuitSignals(std::function<void(int)> quit)
    : quit_(std::move(quit)),
      watches_{{this, SIGTERM, "SIGTERM"}, {this, SIGINT, "SIGINT"}, {this, SIGHUP, "SIGHUP"}} {
  // Each source keeps the address of its Watch, so this object must stay where it is.
  for (int i = 0; i < 3; ++i)
    sources_[i] = g_unix_signal_add(watches_[i].signal, on_signal, &watches_[i]);
}

QuitSignals::~QuitSignals() {
  for (guint source : sources_)
    if (source != 0) g_source_remove(source);
}

gboolean QuitSignals::on_signal(gpointer data) {
  const auto& watch = *static_cast<Watch*>(data);
  QuitSignals& self = *watch.owner;
  if (self.ending_) {
    spdlog::info("Received {} while quitting: already quitting", watch.name);
    // Keeps the source, so the signal's default action stays off.
    return G_SOURCE_CONTINUE;
  }
  self.ending_ = true;
  spdlog::info("Received {}: quitting", watch.name);
  self.quit_(watch.signal);
  return G_SOURCE_CONTINUE;
}

}  // namespace qv
