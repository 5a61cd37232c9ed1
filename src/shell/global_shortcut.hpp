// The global shortcut "CmdOrCtrl+Shift+C" (Ctrl+Shift+C here), an X11 key grab
// through keybinder-3.0. Each press sends "quick-invoke" (payload null) to the
// page; the window itself is left as it is.
#pragma once

#include <expected>
#include <string>

#include "shell/shell.hpp"

namespace qv {

inline constexpr char kQuickInvokeAccelerator[] = "CmdOrCtrl+Shift+C";

std::expected<void, std::string> register_global_shortcuts(Shell& shell);

}  // namespace qv
