/*
 * Asks the bus daemon itself, with a blocking call, whether a name is owned; the owner is neither
 * contacted nor started.
 */
#include "shell/bus_name_probe.hpp"

#include <gio/gio.h>

namespace qv {

namespace {

constexpr int kProbeTimeoutMs = 500;

}  // namespace

bool bus_name_owned(GDBusConnection* bus, const std::string& name, bool if_unknown) {
  if (!bus) return if_unknown;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      kProbeTimeoutMs, nullptr, nullptr);
  // A timeout, a lost connection and an error reply all end here, with the error's details
  // discarded.
  if (!reply) return if_unknown;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

}  // namespace qv
