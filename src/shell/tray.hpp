// The tray icon (a StatusNotifierItem through libayatana-appindicator3) with
// its menu "Show Quorvane" / "Quit". The indicator protocol has no left-click
// action of its own: the tray service opens the menu on a click, and the
// middle click (the protocol's secondary activation) shows the window.
#pragma once

#include <expected>
#include <string>

#include "shell/shell.hpp"

namespace qv {

// Builds the icon and its menu; the image is generated and written to a
// private icon folder for the indicator. Main thread.
std::expected<void, std::string> setup_tray(Shell& shell);

}  // namespace qv
