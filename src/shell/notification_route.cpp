/*
 * Asks the bus a single asynchronous question and stores the answer in the Shell from a callback.
 * With no bus connection, or when the call fails, the flag keeps the value it had.
 */
#include "shell/notification_route.hpp"

#include <spdlog/spdlog.h>

namespace qv {

namespace {

void on_name_has_owner(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    // Cancelled: the shell is gone, so `data` must not be touched.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      spdlog::debug("Notification server kind unknown: {}", error->message);
    }
    g_error_free(error);
    return;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  static_cast<Shell*>(data)->notification_body_is_text = owned;
  if (owned)
    spdlog::info("Desktop notifications go to a GTK notification server: bodies as plain text");
}

}  // namespace

void probe_notification_route(Shell& shell) {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(shell.app));
  if (!bus) return;
  // The callback gets a bare pointer to the Shell, so `bus_calls` has to be cancelled before the
  // Shell goes away. The -1 selects GLib's default timeout.
  g_dbus_connection_call(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.gtk.Notifications"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      -1, shell.bus_calls.get(), on_name_has_owner, &shell);
}

}  // namespace qv
