#include "shell/global_shortcut.hpp"

#include <keybinder.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "shell/accelerator.hpp"
#include "shell/bridge.hpp"

namespace qv {

namespace {

void on_quick_invoke_shortcut(const char*, void* data) {
  // The grab reports presses only.
  spdlog::info("Quick invoke shortcut triggered");
  emit_event(*static_cast<Shell*>(data), "quick-invoke", "null");
}

}  // namespace

std::expected<void, std::string> register_global_shortcuts(Shell& shell) {
  auto keystring = accelerator_to_keystring(kQuickInvokeAccelerator);
  if (!keystring) return std::unexpected(keystring.error());
  if (!keybinder_supported()) {
    return std::unexpected("global shortcuts need an X11 display");
  }
  keybinder_init();
  // Match the key grab on the key and the modifiers as pressed: the "cooked"
  // matching translates Shift+C to "C" and then no longer sees the Shift.
  keybinder_set_use_cooked_accelerators(FALSE);
  if (!keybinder_bind(keystring->c_str(), on_quick_invoke_shortcut, &shell)) {
    return std::unexpected(fmt::format("HotKey already registered: {}", kQuickInvokeAccelerator));
  }
  spdlog::info("Global shortcuts registered");
  return {};
}

}  // namespace qv
