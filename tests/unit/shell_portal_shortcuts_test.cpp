// The global shortcut through the desktop portal, against a stand-in portal
// on a private D-Bus session: the binding it asks for, the presses it
// reports, and the failures (no portal, no GlobalShortcuts interface, the
// user says no).
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service/glib_ptr.hpp"
#include "shell/portal_shortcuts.hpp"

namespace qv {
namespace {

// GDBus checks incoming calls against this description, so on_call only sees these two methods
// with these argument types. The Activated and Response signals need no entry, because they are
// emitted by name.
constexpr char kPortalXml[] = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
  </interface>
</node>)xml";

constexpr char kPath[] = "/org/freedesktop/portal/desktop";

// Runs the default main context until `done` holds; false after 10 s.
bool spin_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // A blocking iteration could sleep past the deadline when no event arrives, so the loop polls
    // and pauses a millisecond between turns.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

GDBusConnection* connect(const char* address) {
  GError* error = nullptr;
  // Each call opens a connection of its own, so the portal and the client are separate peers on
  // the bus with different unique names. The message bus flag makes GDBus register with the daemon
  // and obtain that name.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  // Takes over the error before the check, which still reads its message through the raw pointer;
  // on success both are null.
  GErrorPtr owned(error);
  EXPECT_TRUE(bus) << (error ? error->message : "");
  return bus;
}

// A portal stand-in on its own connection. It owns the portal's name when
// `offers_shortcuts` or `owns_name` says so, answers CreateSession with a
// session and BindShortcuts with the response it is given, and records the
// shortcuts it was asked to bind.
class StandInPortal {
 public:
  // The bus name is requested in every case. With offers_shortcuts false no object is registered,
  // so calls reach a running portal that lacks the interface. The object is registered before the
  // name is requested, so whoever sees the name also finds the interface.
  StandInPortal(const char* address, bool offers_shortcuts, guint32 bind_response = 0)
      : bus_(connect(address)), bind_response_(bind_response) {
    if (offers_shortcuts) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kPortalXml, nullptr);
      static const GDBusInterfaceVTable vtable = {&StandInPortal::on_call, nullptr, nullptr, {}};
      registration_ = g_dbus_connection_register_object(bus_.get(), kPath, node->interfaces[0],
                                                        &vtable, this, nullptr, nullptr);
      // The registration holds its own reference to the interface description, so the parsed node
      // can go.
      g_dbus_node_info_unref(node);
    }
    owner_ = g_bus_own_name_on_connection(
        bus_.get(), "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, gpointer data) {
          static_cast<StandInPortal*>(data)->owned_ = true;
        },
        nullptr, this, nullptr);
    // The name is granted through a callback on the main context. Without this wait a client could
    // start before the portal has an owner.
    EXPECT_TRUE(spin_until([&] { return owned_; }));
  }
  ~StandInPortal() {
    g_bus_unown_name(owner_);
    if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
  }

  // The portal's signal for a press of the shortcut `id` in `session`.
  void press(const std::string& session, const char* id) {
    // The signal goes to one receiver, client_, which on_call fills in, so a press needs an
    // earlier call from the client. The timestamp is spelled guint64 because a variadic "t" reads
    // 64 bits, and the null stands for an empty dictionary.
    g_dbus_connection_emit_signal(
        bus_.get(), client_.c_str(), kPath, "org.freedesktop.portal.GlobalShortcuts", "Activated",
        g_variant_new("(osta{sv})", session.c_str(), id, guint64{1}, nullptr), nullptr);
  }

  std::string session;        // the session it handed out
  // The destructor does not release this; the tests do so after looking at it.
  GVariant* bound = nullptr;  // the shortcuts of BindShortcuts (owned)

 private:
  // Answers both methods in the portal's two steps: the call returns a request path at once, then
  // a Response signal on that path carries the outcome. CreateSession always succeeds with 0;
  // bind_response_ only takes effect in BindShortcuts.
  static void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto& self = *static_cast<StandInPortal*>(data);
    self.client_ = sender;
    GVariant* options = nullptr;
    guint32 response = 0;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (g_str_equal(method, "CreateSession")) {
      g_variant_get(parameters, "(@a{sv})", &options);
      // "&s" borrows the text from options, which is why options is released only at the end.
      const gchar* session_token = "";
      g_variant_lookup(options, "session_handle_token", "&s", &session_token);
      self.session = path_for(sender, "session", session_token);
      g_variant_builder_add(&results, "{sv}", "session_handle",
                            g_variant_new_string(self.session.c_str()));
    } else {
      // The "@" formats hand out new references, so bound outlives the call; the session path and
      // parent window are skipped with null.
      g_variant_get(parameters, "(&o@a(sa{sv})&s@a{sv})", nullptr, &self.bound, nullptr, &options);
      response = self.bind_response_;
    }
    const gchar* token = "";
    g_variant_lookup(options, "handle_token", "&s", &token);
    const std::string request = path_for(sender, "request", token);
    // The reply is sent before the signal on the same connection, so the caller learns the request
    // path ahead of its Response.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
    g_dbus_connection_emit_signal(bus, sender, request.c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(ua{sv})", response, &results),
                                  nullptr);
    g_variant_unref(options);
  }

  // Builds the object path from the caller's unique name without its colon and with dots turned
  // into underscores, as neither may stand in an object path. Sender ":1.5", kind "request" and
  // token "t" give "/org/freedesktop/portal/desktop/request/1_5/t".
  static std::string path_for(std::string sender, const char* kind, const char* token) {
    sender.erase(0, 1);
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    return std::string(kPath) + "/" + kind + "/" + sender + "/" + token;
  }

  GObjectPtr<GDBusConnection> bus_;
  std::string client_;  // the caller's unique name
  guint32 bind_response_;
  guint registration_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
};

class PortalShortcutsTest : public ::testing::Test {
 protected:
  PortalShortcutsTest() : test_bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) {
    g_test_dbus_up(test_bus_.get());
    client_.reset(connect(g_test_dbus_get_bus_address(test_bus_.get())));
  }
  ~PortalShortcutsTest() override {
    // The shortcuts were started on client_, so they end first, and both are gone before the bus
    // daemon stops.
    shortcuts_.reset();
    client_.reset();
    g_test_dbus_down(test_bus_.get());
  }

  const char* address() { return g_test_dbus_get_bus_address(test_bus_.get()); }

  void start() {
    shortcuts_ = PortalShortcuts::start(
        client_.get(), {{"quick-invoke", "Open the quick task", kPortalQuickInvokeTrigger}},
        [this](std::expected<void, std::string> r) {
          ++reports_;
          outcome_ = std::move(r);
        },
        [this](const std::string& id) { pressed_.push_back(id); });
  }
  bool reported() {
    return spin_until([&] { return reports_ > 0; });
  }

  GObjectPtr<GTestDBus> test_bus_;
  GObjectPtr<GDBusConnection> client_;
  std::unique_ptr<PortalShortcuts> shortcuts_;
  int reports_ = 0;
  std::optional<std::expected<void, std::string>> outcome_;
  std::vector<std::string> pressed_;
};

TEST_F(PortalShortcutsTest, BindsCtrlShiftCAndReportsEachPressOfItsSession) {
  StandInPortal portal(address(), true);
  start();
  ASSERT_TRUE(reported());
  ASSERT_TRUE(*outcome_) << outcome_->error();
  ASSERT_TRUE(portal.bound);
  GCharPtr asked(g_variant_print(portal.bound, FALSE));
  EXPECT_STREQ(asked.get(),
               "[('quick-invoke', {'description': <'Open the quick task'>, "
               "'preferred_trigger': <'CTRL+SHIFT+c'>})]");
  g_variant_unref(portal.bound);

  portal.press(portal.session, "quick-invoke");
  // Sent between two valid presses: signals from one connection arrive in order, so a wrongly
  // accepted one would already stand in pressed_ when the second valid press arrives.
  portal.press(portal.session + "_other", "other-session");  // not this session's
  portal.press(portal.session, "quick-invoke");
  ASSERT_TRUE(spin_until([&] { return pressed_.size() >= 2; }));
  // One more turn of the loop lets a wrongly delivered press show up.
  g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(pressed_, (std::vector<std::string>{"quick-invoke", "quick-invoke"}));
  EXPECT_EQ(reports_, 1);
}

TEST_F(PortalShortcutsTest, FailsWithAReasonWhenTheShortcutCannotBeBound) {
  struct Case {
    const char* name;
    bool portal, offers_shortcuts;
    guint32 response;
    const char* reason;
  };
  for (const Case& c : {
           Case{"no portal", false, false, 0, "the desktop portal has no global shortcuts: "},
           Case{"a portal without GlobalShortcuts", true, false, 0,
                "the desktop portal has no global shortcuts: "},
           Case{"the user says no", true, true, 1, "the shortcut was not confirmed"},
           Case{"the portal refuses", true, true, 2, "the desktop portal refused the shortcut"},
       }) {
    SCOPED_TRACE(c.name);
    // Lives for one turn of the loop, so its name is released before the next case begins.
    std::optional<StandInPortal> portal;
    if (c.portal) portal.emplace(address(), c.offers_shortcuts, c.response);
    // Without this reset, reported() would return at once on the previous case's count and the old
    // outcome would be checked.
    reports_ = 0;
    start();
    ASSERT_TRUE(reported());
    ASSERT_FALSE(*outcome_);
    EXPECT_TRUE(outcome_->error().starts_with(c.reason)) << outcome_->error();
    if (portal && portal->bound) g_variant_unref(portal->bound);
    shortcuts_.reset();
  }
}

}  // namespace
}  // namespace qv
