/* qv-e2e-notify-host: the desktop's notification server on the session bus
 * (org.freedesktop.Notifications), so that the application's native
 * notifications have somewhere to go in a test; with --gtk, a GTK
 * notification server (org.gtk.Notifications) instead.
 *
 * Prints "ready" once it owns the name, then one line per notification:
 *   notify {"app":"...","summary":"...","body":"..."}
 * (a JSON object, exactly the texts received). Runs until it is stopped. */
#include <gio/gio.h>
#include <stdio.h>

/* GDBus compares a call's argument types with this description before on_call runs, which lets
   on_call read arguments by position. In Notify, counting from 0, the application name is argument
   0, the summary 3 and the body 4. */
static const char kInterface[] =
    "<node>"
    "  <interface name='org.freedesktop.Notifications'>"
    "    <method name='Notify'>"
    "      <arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "      <arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "      <arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "      <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "      <arg type='u' direction='out'/>"
    "    </method>"
    "    <method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "    <method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "    <method name='GetServerInformation'>"
    "      <arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "      <arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "    </method>"
    "    <signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "    <signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "  </interface>"
    "</node>";

/* AddNotification has no output argument, so its reply is empty; its texts come inside the
   dictionary, argument 2. */
static const char kGtkInterface[] =
    "<node>"
    "  <interface name='org.gtk.Notifications'>"
    "    <method name='AddNotification'>"
    "      <arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "      <arg type='a{sv}' direction='in'/>"
    "    </method>"
    "    <method name='RemoveNotification'>"
    "      <arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

/* Starts at 1 because 0 is not a valid notification id in the protocol. */
static guint32 next_id = 1;

/* Appends `text` to `out` as a JSON string. */
static void append_json_string(GString* out, const gchar* text) {
  g_string_append_c(out, '"');
  /* The bytes are read as unsigned, so those of a multi-byte UTF-8 character are 0x80 or more and
     pass through unchanged instead of looking like control characters. */
  for (const guchar* p = (const guchar*)text; *p; ++p) {
    if (*p == '"' || *p == '\\') {
      g_string_append_c(out, '\\');
      g_string_append_c(out, (gchar)*p);
    } else if (*p < 0x20) {
      g_string_append_printf(out, "\\u%04x", *p);
    } else {
      g_string_append_c(out, (gchar)*p);
    }
  }
  g_string_append_c(out, '"');
}

static void print_notification(const gchar* app, const gchar* summary, const gchar* body) {
  GString* line = g_string_new("notify {\"app\":");
  append_json_string(line, app);
  g_string_append(line, ",\"summary\":");
  append_json_string(line, summary);
  g_string_append(line, ",\"body\":");
  append_json_string(line, body);
  g_string_append(line, "}\n");
  fputs(line->str, stdout);
  /* Output to a pipe is buffered in blocks; without the flush a waiting reader would not see the
     line in time. */
  fflush(stdout);
  g_string_free(line, TRUE);
}

/* Serves both interfaces, telling them apart by method name alone. Each branch answers the
   invocation exactly once, and answering gives it up, so nothing may use it or its parameters
   afterwards. */
static void on_call(GDBusConnection* connection, const gchar* sender, const gchar* path,
                    const gchar* interface, const gchar* method, GVariant* params,
                    GDBusMethodInvocation* invocation, gpointer data) {
  (void)connection;
  (void)sender;
  (void)path;
  (void)interface;
  (void)data;
  if (g_strcmp0(method, "Notify") == 0) {
    const gchar *app = NULL, *summary = NULL, *body = NULL;
    /* "&s" borrows the string from params instead of copying it, so the texts are printed before
       the reply and are not freed here. */
    g_variant_get_child(params, 0, "&s", &app);
    g_variant_get_child(params, 3, "&s", &summary);
    g_variant_get_child(params, 4, "&s", &body);
    print_notification(app, summary, body);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", next_id++));
  } else if (g_strcmp0(method, "AddNotification") == 0) {
    /* A lookup leaves its variable untouched when the key is absent or holds another type, so a
       notification without a body prints "" and append_json_string never gets NULL for these two. */
    const gchar *app = NULL, *title = "", *body = "";
    GVariant* notification = g_variant_get_child_value(params, 2);
    g_variant_get_child(params, 0, "&s", &app);
    g_variant_lookup(notification, "title", "&s", &title);
    g_variant_lookup(notification, "body", "&s", &body);
    print_notification(app, title, body);
    /* title and body may point into this dictionary, so it is released only after they are
       printed. */
    g_variant_unref(notification);
    g_dbus_method_invocation_return_value(invocation, NULL);
  } else if (g_strcmp0(method, "GetCapabilities") == 0) {
    const gchar* caps[] = {"body", NULL};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (g_strcmp0(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "qv-e2e-notify-host", "quorvane", "1", "1.2"));
  } else {
    /* The close and remove methods end here: they are acknowledged with an empty reply and print
       nothing. */
    g_dbus_method_invocation_return_value(invocation, NULL);
  }
}

/* Lives on main's stack and is handed to the bus callbacks, which is enough because they run
   inside the main loop. */
struct Host {
  GDBusNodeInfo* info;
  GMainLoop* loop;
  const gchar* path;
};

/* Runs once the connection exists but before the name is requested. Registering the object here
   means that calls can be answered by the time on_acquired prints "ready". */
static void on_bus(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)name;
  struct Host* host = data;
  static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
  GError* error = NULL;
  if (!g_dbus_connection_register_object(connection, host->path,
                                         host->info->interfaces[0], &vtable, NULL, NULL, &error)) {
    fprintf(stderr, "cannot register: %s\n", error->message);
    g_error_free(error);
    g_main_loop_quit(host->loop);
  }
}

static void on_acquired(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection;
  (void)name;
  (void)data;
  printf("ready\n");
  fflush(stdout);
}

/* GLib calls this both when the bus cannot be reached and when the name belongs to someone else.
   Quitting the loop makes main return instead of waiting in the queue for the name. */
static void on_lost(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection;
  struct Host* host = data;
  fprintf(stderr, "could not own %s\n", name);
  g_main_loop_quit(host->loop);
}

int main(int argc, char** argv) {
  const gboolean gtk = argc > 1 && g_strcmp0(argv[1], "--gtk") == 0;
  struct Host host = {g_dbus_node_info_new_for_xml(gtk ? kGtkInterface : kInterface, NULL),
                      g_main_loop_new(NULL, FALSE),
                      gtk ? "/org/gtk/Notifications" : "/org/freedesktop/Notifications"};
  guint id = g_bus_own_name(G_BUS_TYPE_SESSION,
                            gtk ? "org.gtk.Notifications" : "org.freedesktop.Notifications",
                            G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_acquired, on_lost, &host, NULL);
  g_main_loop_run(host.loop);
  g_bus_unown_name(id);
  g_main_loop_unref(host.loop);
  g_dbus_node_info_unref(host.info);
  /* The loop ends only through a failure in on_bus or on_lost, so reaching this point means status
     1; a normal stop ends the process from outside. */
  return 1;
}
