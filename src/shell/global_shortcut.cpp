#include "shell/global_shortcut.hpp"

#include <keybinder.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "shell/accelerator.hpp"
#include "shell/bridge.hpp"
#include "shell/portal_shortcuts.hpp"

namespace qv {

namespace {

constexpr char kQuickInvokeShortcutId[] = "quick-invoke";

void on_quick_invoke_shortcut(const char*, void* data) {
  // The grab reports presses only.
  spdlog::info("Quick invoke shortcut triggered");
  emit_event(*static_cast<Shell*>(data), "quick-invoke", "null");
}

}  // namespace

std::expected<void, std::string> register_global_shortcuts(Shell& shell) {
  auto keystring = accelerator_to_keystring(kQuickInvokeAccelerator);
  if (!keystring) return std::unexpected(keystring.error());
  if (keybinder_supported()) {
    spdlog::info("Global shortcut through the X11 key grab");
    keybinder_init();
    // Match the key grab on the key and the modifiers as pressed: the
    // "cooked" matching translates Shift+C to "C" and then no longer sees
    // the Shift.
    keybinder_set_use_cooked_accelerators(FALSE);
    if (!keybinder_bind(keystring->c_str(), on_quick_invoke_shortcut, &shell)) {
      return std::unexpected(fmt::format("HotKey already registered: {}", kQuickInvokeAccelerator));
    }
    spdlog::info("Global shortcuts registered");
    return {};
  }
  // No X11 display (a Wayland session): the desktop portal, when it offers
  // global shortcuts. It answers later; its outcome is logged with the same
  // texts as the key grab's.
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(shell.app));
  if (!bus) return std::unexpected("global shortcuts need an X11 display or a session bus");
  spdlog::info("Global shortcut through the desktop portal (no X11 display)");
  shell.portal_shortcuts = PortalShortcuts::start(
      bus, {{kQuickInvokeShortcutId, "Open the quick task", kPortalQuickInvokeTrigger}},
      [](std::expected<void, std::string> bound) {
        if (bound) {
          spdlog::info("Global shortcuts registered");
        } else {
          spdlog::error("Failed to setup global shortcuts: {}", bound.error());
        }
      },
      [&shell](const std::string& id) {
        if (id == kQuickInvokeShortcutId) on_quick_invoke_shortcut(nullptr, &shell);
      });
  return {};
}

}  // namespace qv
