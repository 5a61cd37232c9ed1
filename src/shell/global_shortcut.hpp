// The global shortcut "CmdOrCtrl+Shift+C" (Ctrl+Shift+C here): an X11 key grab
// through keybinder-3.0 on an X11 display, else (a Wayland session) a binding
// through the desktop portal's GlobalShortcuts interface, which the user
// confirms and which may end on another key. Each press sends "quick-invoke"
// (payload null) to the page; the window itself is left as it is. The way
// taken is logged.
#pragma once

#include <expected>
#include <string>

#include "shell/shell.hpp"

namespace qv {

inline constexpr char kQuickInvokeAccelerator[] = "CmdOrCtrl+Shift+C";

// On X11, fails when the key cannot be grabbed. Through the portal it
// succeeds at once and logs the binding's outcome when the portal answers
// ("Global shortcuts registered", or "Failed to setup global shortcuts: {}").
std::expected<void, std::string> register_global_shortcuts(Shell& shell);

}  // namespace qv
