// The application: one instance per user session (GtkApplication
// "io.quorvane.desktop" on D-Bus). The first launch creates the window, runs
// the setup hook and the event loop; a later launch hands its arguments and
// working folder to the running instance, says so in one log line and ends
// with status 0, without a window.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shell/launch_args.hpp"
#include "shell/shell.hpp"

namespace qv {

// Runs the application until it ends; returns the exit status: 0 after
// "Quit", the window's close, SIGTERM, SIGINT or SIGHUP (each ends the one
// instance the way "Quit" does) or the desktop session's end, 101 when there
// is no display or the application cannot register as the one instance (or
// hand over to it).
int run_shell(Shell& shell, int argc, char** argv);

// The setup hook: tray, global shortcut, folder watching, the first launch's
// upload paths, "Quorvane Desktop ready". Runs once, before the first event.
void setup_app(Shell& shell);

// A later launch, in the running instance: brings the window forward and
// forwards its links and upload paths to the page.
void on_secondary_launch(Shell& shell, const std::vector<std::string>& args,
                         const std::filesystem::path& folder);

}  // namespace qv
