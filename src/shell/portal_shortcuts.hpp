// Global shortcuts through the desktop portal's GlobalShortcuts interface
// (org.freedesktop.portal.GlobalShortcuts on the session bus), for sessions
// where no X11 key grab can work (Wayland). The portal asks the user to
// confirm the binding, may give another trigger than the preferred one, and
// reports each activation as a D-Bus signal. GIO only, no GTK: the tests run
// it against a stand-in portal on a private bus.
#pragma once

#include <gio/gio.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

struct PortalShortcut {
  std::string id;                 // what activations report
  std::string description;        // shown by the portal's confirmation
  std::string preferred_trigger;  // the portal's key syntax, e.g. "CTRL+SHIFT+c"
};

// The accelerator "CmdOrCtrl+Shift+C" in the portal's syntax ("CTRL+SHIFT+c").
inline constexpr char kPortalQuickInvokeTrigger[] = "CTRL+SHIFT+c";

class PortalShortcuts {
 public:
  using Bound = std::function<void(std::expected<void, std::string>)>;
  using Activated = std::function<void(const std::string& id)>;

  // Starts binding `shortcuts` on `bus`: creates a portal session, then binds.
  // `bound` is called once, with success or a one-line reason; `activated`
  // for each press afterwards (never for a release). Both run on the thread
  // default main context of the caller. Destroying the object closes the
  // session and calls neither again.
  static std::unique_ptr<PortalShortcuts> start(GDBusConnection* bus,
                                                std::vector<PortalShortcut> shortcuts, Bound bound,
                                                Activated activated);
  ~PortalShortcuts();
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  struct Impl;

 private:
  explicit PortalShortcuts(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The object path of a portal request or session that this connection
// creates with `token` (kind "request" or "session").
std::string portal_object_path(GDBusConnection* bus, const char* kind, const std::string& token);

}  // namespace qv
