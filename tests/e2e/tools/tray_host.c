/* qv-e2e-tray-host: a notification-area host on the session bus (the
 * StatusNotifierWatcher that desktops run), so that the application's tray
 * icon registers with it, and a user of that icon's menu.
 *
 * Prints "item SENDER PATH" when an icon registers. Then reads commands, one
 * a line, on standard input:
 *   menu      prints "menu ID LABEL" for each item of the icon's menu, in
 *             order, then "end"
 *   click ID  chooses the item, as a click on it does, then prints "clicked ID"
 * A failure prints "error TEXT". Runs until it is stopped. */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>

/* The XML that on_bus registers. GDBus checks incoming calls against it before on_call or on_get
   runs, so on_call can unpack the one string argument without testing its type. */
static const char kInterface[] =
    "<node>"
    "  <interface name='org.kde.StatusNotifierWatcher'>"
    "    <method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "    <method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "    <property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "    <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "    <property name='ProtocolVersion' type='i' access='read'/>"
    "    <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "    <signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "    <signal name='StatusNotifierHostRegistered'/>"
    "  </interface>"
    "</node>";

/* The bus name and object path of the icon that registered last. Both are NULL until on_call sets
   them together, and a later registration replaces them, so commands go to the newest icon. They
   are touched only from main loop callbacks and need no lock. */
static gchar* item_sender;
static gchar* item_path;

/* Calls a method of the registered icon's process and waits for the reply, which the caller must
   unref. A floating args is consumed by the call. A reply whose type is not reply_type counts as a
   failure, so callers can unpack without checking. On failure the error line is already printed
   and NULL returned; callers just stop. */
static GVariant* call(GDBusConnection* bus, const gchar* path, const gchar* interface,
                      const gchar* method, GVariant* args, const gchar* reply_type) {
  GError* error = NULL;
  /* The main loop stands still during this wait, for at most 5000 ms, so a hung icon ends in an
     error line. */
  GVariant* reply = g_dbus_connection_call_sync(bus, item_sender, path, interface, method, args,
                                                G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                                5000, NULL, &error);
  if (!reply) {
    printf("error %s\n", error->message);
    fflush(stdout);
    g_error_free(error);
  }
  return reply;
}

/* The object path of the icon's menu, or NULL. */
static gchar* menu_path(GDBusConnection* bus) {
  /* Properties.Get wraps the property in a variant, hence the "(v)" reply and the second unpacking
     below. */
  GVariant* reply = call(bus, item_path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), "(v)");
  if (!reply) return NULL;
  GVariant* value = NULL;
  g_variant_get(reply, "(v)", &value);
  /* A copy, since the string inside value goes away with it; the caller frees it. */
  gchar* path = g_variant_dup_string(value, NULL);
  g_variant_unref(value);
  g_variant_unref(reply);
  return path;
}

/* Prints the top level of the menu. If the menu's path cannot be read, the error line stands
   alone; once it is known, "end" closes the output even when GetLayout failed. */
static void list_menu(GDBusConnection* bus) {
  gchar* menu = menu_path(bus);
  if (!menu) return;
  /* Asks from the root item (0) to any depth (-1), with an empty name list, which means all
     properties. The reply is a revision and then the root as (id, properties, children), so child
     1 of the reply is the root and child 2 of that its items. */
  GVariant* reply =
      call(bus, menu, "com.canonical.dbusmenu", "GetLayout",
           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(NULL, 0)), "(u(ia{sv}av))");
  if (reply) {
    GVariant* root = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      /* Children are of type "av", so each item must be taken out of its variant before its id and
         properties can be read. */
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* props = NULL;
      g_variant_get_child(child, 0, "i", &id);
      props = g_variant_get_child_value(child, 1);
      /* Stays empty for an item without a label, such as a separator: item 4 then prints as "menu
         4 " with nothing after it. A label found is borrowed from props, so it is printed before
         props is released. */
      const gchar* label = "";
      g_variant_lookup(props, "label", "&s", &label);
      printf("menu %d %s\n", id, label);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
  }
  printf("end\n");
  fflush(stdout);
  g_free(menu);
}

static void click(GDBusConnection* bus, gint32 id) {
  gchar* menu = menu_path(bus);
  if (!menu) return;
  /* The event carries the item id, its kind, an unused data value and a timestamp of 0. The empty
     reply only shows that the icon's process took the event, not that its action has finished. */
  GVariant* reply = call(bus, menu, "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0), "()");
  if (reply) {
    printf("clicked %d\n", id);
    fflush(stdout);
    g_variant_unref(reply);
  }
  g_free(menu);
}

/* Runs one command per call. At the end of input the watch is removed but the main loop goes on,
   so the name stays owned and icons can still register. */
static gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer data) {
  GDBusConnection* bus = data;
  gchar* line = NULL;
  if ((condition & G_IO_IN) == 0 ||
      g_io_channel_read_line(channel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
    return G_SOURCE_REMOVE;
  }
  /* Takes off the line's newline, without which "menu" would not compare equal. */
  g_strstrip(line);
  if (!item_sender) {
    printf("error no icon has registered\n");
    fflush(stdout);
  } else if (g_strcmp0(line, "menu") == 0) {
    list_menu(bus);
  } else if (g_str_has_prefix(line, "click ")) {
    /* Skips the six characters of "click ", so "click 12" chooses item 12. Text that is not a
       number gives 0. */
    click(bus, (gint32)g_ascii_strtoll(line + 6, NULL, 10));
  } else {
    printf("error unknown command %s\n", line);
    fflush(stdout);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

static void on_call(GDBusConnection* connection, const gchar* sender, const gchar* path,
                    const gchar* interface, const gchar* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data) {
  (void)connection;
  (void)path;
  (void)interface;
  (void)data;
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* item = NULL;
    g_variant_get(parameters, "(&s)", &item);
    /* An item names itself by its object path or by a bus name. */
    g_free(item_sender);
    g_free(item_path);
    /* The sender's unique name is kept even if the icon gave another bus name, as both reach the
       same connection. */
    item_sender = g_strdup(sender);
    /* "/org/app/Tray" is used as it is; a bus name such as ":1.7" gets the default path. */
    item_path = g_strdup(item[0] == '/' ? item : "/StatusNotifierItem");
    printf("item %s %s\n", item_sender, item_path);
    fflush(stdout);
  }
  /* Host registrations come straight here and are just acknowledged. Every call needs this reply,
     or its caller waits until it times out. */
  g_dbus_method_invocation_return_value(invocation, NULL);
}

static GVariant* on_get(GDBusConnection* connection, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* property, GError** error,
                        gpointer data) {
  (void)connection;
  (void)sender;
  (void)path;
  (void)interface;
  (void)error;
  (void)data;
  if (g_strcmp0(property, "RegisteredStatusNotifierItems") == 0) {
    return g_variant_new_strv(NULL, 0);
  }
  /* Icons commonly look at this before they show themselves, so it says yes from the start. */
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) {
    return g_variant_new_boolean(TRUE);
  }
  return g_variant_new_int32(0);
}

/* Runs once the bus is connected but before the name is requested, so the object is already there
   when the first client sees the name. Standard input is watched only from here because on_stdin
   needs the connection. */
static void on_bus(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)name;
  static const GDBusInterfaceVTable vtable = {on_call, on_get, NULL, {0}};
  GDBusNodeInfo* info = data;
  GError* error = NULL;
  if (!g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", info->interfaces[0],
                                         &vtable, NULL, NULL, &error)) {
    fprintf(stderr, "cannot export the watcher: %s\n", error->message);
    exit(1);
  }
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, connection);
}

static void on_acquired(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection;
  (void)data;
  printf("owned %s\n", name);
  fflush(stdout);
}

/* Also called, with a NULL connection, when the session bus cannot be reached. */
static void on_lost(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection;
  (void)data;
  fprintf(stderr, "could not own %s\n", name);
  exit(1);
}

int main(void) {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, NULL);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                 on_bus, on_acquired, on_lost, info, NULL);
  /* Nothing quits this loop: the process ends by exit(1) in a callback or by a signal. */
  g_main_loop_run(loop);
  return 0;
}
