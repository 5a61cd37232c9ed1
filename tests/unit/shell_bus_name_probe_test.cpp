// The hint whether a bus name has an owner, on a private D-Bus session: a
// name nobody owns, one another connection owns, and no bus at all.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "service/glib_ptr.hpp"
#include "shell/bus_name_probe.hpp"

namespace qv {
namespace {

constexpr char kName[] = "io.quorvane.desktop.probetest";

GDBusConnection* connect(const char* address) {
  return g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

TEST(BusNameProbe, SaysWhetherTheNameHasAnOwner) {
  GObjectPtr<GTestDBus> bus(g_test_dbus_new(G_TEST_DBUS_NONE));
  g_test_dbus_up(bus.get());
  GObjectPtr<GDBusConnection> probe(connect(g_test_dbus_get_bus_address(bus.get())));
  GObjectPtr<GDBusConnection> other(connect(g_test_dbus_get_bus_address(bus.get())));
  ASSERT_TRUE(probe && other);
  EXPECT_FALSE(bus_name_owned(probe.get(), kName, true));

  GVariant* reply = g_dbus_connection_call_sync(
      other.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", kName, 0u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_TRUE(reply);
  g_variant_unref(reply);
  EXPECT_TRUE(bus_name_owned(probe.get(), kName, false));
  EXPECT_TRUE(bus_name_owned(nullptr, kName, true));
  EXPECT_FALSE(bus_name_owned(nullptr, kName, false));

  probe.reset();
  other.reset();
  g_test_dbus_down(bus.get());
}

}  // namespace
}  // namespace qv
