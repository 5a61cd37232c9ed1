/*
 * Binds shortcuts through two portal requests in turn, CreateSession and then BindShortcuts. The
 * method replies serve only to show whether a call went through; the outcomes come as Response
 * signals on a path computed beforehand from the connection's name and a fresh token. on_session
 * links the two: it stores the session path, starts listening for presses and sends the bind. The
 * callbacks hold a raw pointer to one Impl, so the destructor cancels the calls and drops the
 * subscriptions before that Impl is freed.
 */
#include "shell/portal_shortcuts.hpp"

#include <atomic>
#include <utility>

#include <fmt/format.h>

#include "service/glib_ptr.hpp"

namespace qv {

namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
constexpr char kSessionInterface[] = "org.freedesktop.portal.Session";

// Tokens must be unique per connection; the counter keeps two sessions of one
// process apart.
std::string next_token(const char* what) {
  static std::atomic<unsigned> counter{0};
  return fmt::format("quorvane_{}_{}", what, ++counter);
}

}  // namespace

// Builds the path the portal will use, so a caller can subscribe before the request exists. The
// unique name loses its leading colon and its dots become underscores, as neither is allowed in an
// object path: for ":1.42", kind "request" and token "quorvane_bind_3" the result is
// /org/freedesktop/portal/desktop/request/1_42/quorvane_bind_3.
std::string portal_object_path(GDBusConnection* bus, const char* kind, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return fmt::format("{}/{}/{}/{}", kPortalPath, kind, sender, token);
}

struct PortalShortcuts::Impl {
  GObjectPtr<GDBusConnection> bus;
  // Kept until the session exists, because on_session builds the bind request from them.
  std::vector<PortalShortcut> shortcuts;
  Bound bound;
  Activated activated;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  guint response_subscription = 0;
  guint activated_subscription = 0;
  // Empty until CreateSession is answered; close_session takes that as nothing to close.
  std::string session_path;
  bool reported = false;

  // The first outcome wins. A method error and a Response signal can both reach this for one
  // binding, and `bound` must run once.
  void report(std::expected<void, std::string> outcome) {
    if (reported) return;
    reported = true;
    bound(std::move(outcome));
  }

  void fail(const std::string& why) { report(std::unexpected(why)); }

  // Waits for the Response signal of the request at `path`, then calls
  // `next` with its results (response 0) or fails (the user cancelled, or
  // the portal refused).
  void expect_response(const std::string& path, void (*next)(Impl&, GVariant* results)) {
    unsubscribe_response();
    struct Waiting {
      Impl* impl;
      void (*next)(Impl&, GVariant*);
    };
    response_subscription = g_dbus_connection_signal_subscribe(
        bus.get(), kPortalName, kRequestInterface, "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
            GVariant* parameters, gpointer data) {
          auto& waiting = *static_cast<Waiting*>(data);
          Impl& impl = *waiting.impl;
          // Copied out before the unsubscription, after which `waiting` must not be read.
          // Unsubscribing also has to come before `next`: on_session fills the same slot with the
          // bind request's subscription, which a later call would remove.
          auto next = waiting.next;
          impl.unsubscribe_response();  // frees `waiting`
          if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
            impl.fail("the desktop portal answered in an unknown form");
            return;
          }
          guint32 response = 0;
          GVariant* results = nullptr;
          // The "@" form returns a reference of its own, released below after `next`, so the
          // string that on_session borrows from the results stays valid while it runs.
          g_variant_get(parameters, "(u@a{sv})", &response, &results);
          if (response != 0) {
            impl.fail(response == 1 ? "the shortcut was not confirmed"
                                    : "the desktop portal refused the shortcut");
          } else {
            next(impl, results);
          }
          g_variant_unref(results);
        },
        new Waiting{this, next}, +[](gpointer data) { delete static_cast<Waiting*>(data); });
  }

  void unsubscribe_response() {
    if (response_subscription)
      g_dbus_connection_signal_unsubscribe(bus.get(), response_subscription);
    response_subscription = 0;
  }

  // Calls a GlobalShortcuts method; a call that fails (no portal, no such
  // interface) fails the binding.
  void call(const char* method, GVariant* parameters) {
    g_dbus_connection_call(
        bus.get(), kPortalName, kPortalPath, kShortcutsInterface, method, parameters,
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable.get(),
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (!reply) {
            GErrorPtr owned(error);
            // Must return before `data` is touched: the destructor cancels these calls, and by now
            // the Impl may be freed.
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // destroyed
            g_dbus_error_strip_remote_error(error);
            static_cast<Impl*>(data)->fail(
                fmt::format("the desktop portal has no global shortcuts: {}", error->message));
            return;
          }
          g_variant_unref(reply);
        },
        this);
  }

  static void on_session(Impl& impl, GVariant* results) {
    const gchar* session = nullptr;
    // The lookup fails on a type mismatch, so the handle is accepted as a string or as an object
    // path.
    if (!g_variant_lookup(results, "session_handle", "&s", &session) &&
        !g_variant_lookup(results, "session_handle", "&o", &session)) {
      impl.fail("the desktop portal gave no session");
      return;
    }
    impl.session_path = session;
    // Made before BindShortcuts is sent, so a press right after the binding is not missed.
    impl.activated_subscription = g_dbus_connection_signal_subscribe(
        impl.bus.get(), kPortalName, kShortcutsInterface, "Activated", kPortalPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
            GVariant* parameters, gpointer data) {
          auto& self = *static_cast<Impl*>(data);
          // g_variant_get needs a matching type, so a signal of another shape is dropped first.
          if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
          const gchar* session = nullptr;
          const gchar* id = nullptr;
          g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
          // The signal comes from the portal's shared object path, so presses of another session
          // are told apart by the handle.
          if (self.session_path == session) self.activated(id);
        },
        &impl, nullptr);

    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& s : impl.shortcuts) {
      GVariantBuilder props;
      g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&props, "{sv}", "description",
                            g_variant_new_string(s.description.c_str()));
      g_variant_builder_add(&props, "{sv}", "preferred_trigger",
                            g_variant_new_string(s.preferred_trigger.c_str()));
      // Passing a builder's address ends that builder, which is why `props` is started anew for
      // each shortcut.
      g_variant_builder_add(&list, "(sa{sv})", s.id.c_str(), &props);
    }
    const std::string token = next_token("bind");
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    impl.expect_response(portal_object_path(impl.bus.get(), "request", token), &on_bound);
    impl.call("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", session, &list, "", &options));
  }

  static void on_bound(Impl& impl, GVariant*) { impl.report({}); }

  void close_session() {
    if (session_path.empty()) return;
    // Sent without the cancellable, which the destructor has already cancelled, and without a
    // callback, as no Impl remains to receive a reply.
    g_dbus_connection_call(bus.get(), kPortalName, session_path.c_str(), kSessionInterface, "Close",
                           nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
};

std::unique_ptr<PortalShortcuts> PortalShortcuts::start(GDBusConnection* bus,
                                                        std::vector<PortalShortcut> shortcuts,
                                                        Bound bound, Activated activated) {
  // Allocated before the callbacks are registered: moving the unique_ptr into the result leaves
  // the Impl's address, which they hold, unchanged.
  auto impl = std::make_unique<Impl>();
  impl->bus.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
  impl->shortcuts = std::move(shortcuts);
  impl->bound = std::move(bound);
  impl->activated = std::move(activated);

  const std::string token = next_token("create");
  const std::string session_token = next_token("session");
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token",
                        g_variant_new_string(session_token.c_str()));
  // Subscribed before the call, so that a quick answer is not missed.
  impl->expect_response(portal_object_path(bus, "request", token), &Impl::on_session);
  impl->call("CreateSession", g_variant_new("(a{sv})", &options));
  return std::unique_ptr<PortalShortcuts>(new PortalShortcuts(std::move(impl)));
}

PortalShortcuts::PortalShortcuts(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PortalShortcuts::~PortalShortcuts() {
  g_cancellable_cancel(impl_->cancellable.get());
  impl_->unsubscribe_response();
  if (impl_->activated_subscription) {
    g_dbus_connection_signal_unsubscribe(impl_->bus.get(), impl_->activated_subscription);
  }
  impl_->close_session();
}

}  // namespace qv
