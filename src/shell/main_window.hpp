// The window "main": a GtkApplicationWindow hosting the web view that shows
// the embedded page from its own origin.
//
// Files dropped on the window reach the page as the event "drag-drop" with
// {paths: [absolute paths]} (a file whose name is not valid UTF-8 is left out,
// with a warning in the log); the web view never navigates to a dropped file,
// nor anywhere off the page's origin, in the window or in a frame inside the
// page. Requests for a new window go through the shell-open rule to the
// default browser.
//
// Environment: XDG_DATA_HOME (through GLib) places the page's storage under
// $XDG_DATA_HOME/io.quorvane.desktop; QV_WEBDRIVER_AUTOMATION=1 lets
// WebKitWebDriver drive the main web view (tests only; never by default).
#pragma once

#include "shell/shell.hpp"

namespace qv {

inline constexpr char kWebDriverAutomationEnv[] = "QV_WEBDRIVER_AUTOMATION";

// Creates the web view and starts loading its page, before there is a window
// to show it in, so that WebKit's processes start as early as they can. Does
// nothing when the view exists. Main thread.
void start_page(Shell& shell);

// Ends a page that start_page began and no window has taken (this process
// turned out to be a later launch). Main thread.
void drop_page(Shell& shell);

// Creates and shows the window with the web view and its page (started here
// unless start_page already did). Main thread.
void create_main_window(Shell& shell);

// Shows, unminimises and focuses the window, when it exists. Main thread.
void present_main_window(Shell& shell);

}  // namespace qv
