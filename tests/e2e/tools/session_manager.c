/* qv-e2e-session-manager: the desktop session's manager as GTK applications
 * reach it over the session bus ("org.gnome.SessionManager"), enough to end
 * a session. Registers clients (RegisterClient, UnregisterClient) and prints
 * "registered APP_ID" for each. A line "end" on standard input ends the
 * session: each client is asked whether the session may end
 * (QueryEndSession), and once it has answered (EndSessionResponse, printed
 * as "answered query yes|no") told that it ends (EndSession, its answer
 * printed as "answered end yes|no"). Prints "owned" once the name is its
 * own; runs until it is stopped. */
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

#define SM_PATH "/org/gnome/SessionManager"
#define CLIENT_PATH SM_PATH "/Client1"

static const char kIntrospection[] =
    "<node>"
    " <interface name='org.gnome.SessionManager'>"
    "  <method name='RegisterClient'>"
    "   <arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "   <arg type='o' direction='out'/>"
    "  </method>"
    "  <method name='UnregisterClient'><arg type='o' direction='in'/></method>"
    " </interface>"
    " <interface name='org.gnome.SessionManager.ClientPrivate'>"
    "  <method name='EndSessionResponse'>"
    "   <arg type='b' direction='in'/><arg type='s' direction='in'/>"
    "  </method>"
    "  <signal name='QueryEndSession'><arg type='u'/></signal>"
    "  <signal name='EndSession'><arg type='u'/></signal>"
    " </interface>"
    "</node>";

typedef struct {
  GDBusConnection* bus;
  gchar* client;    /* the registered client's unique bus name */
  gboolean ending;  /* "end" was asked for: the next answer is the query's */
  gboolean queried; /* the query was answered: EndSession was sent */
} Session;

static void emit(Session* s, const char* signal) {
  if (!s->client) return;
  g_dbus_connection_emit_signal(s->bus, s->client, CLIENT_PATH,
                                "org.gnome.SessionManager.ClientPrivate", signal,
                                g_variant_new("(u)", 0u), NULL);
}

static void on_method(GDBusConnection* bus, const gchar* sender, const gchar* path,
                      const gchar* interface, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* call, gpointer data) {
  (void)bus;
  (void)path;
  (void)interface;
  Session* s = data;
  if (strcmp(method, "RegisterClient") == 0) {
    const gchar* app_id = NULL;
    g_variant_get(params, "(&s&s)", &app_id, NULL);
    g_free(s->client);
    s->client = g_strdup(sender);
    printf("registered %s\n", app_id);
    fflush(stdout);
    g_dbus_method_invocation_return_value(call, g_variant_new("(o)", CLIENT_PATH));
  } else if (strcmp(method, "UnregisterClient") == 0) {
    printf("unregistered\n");
    fflush(stdout);
    g_dbus_method_invocation_return_value(call, NULL);
  } else if (strcmp(method, "EndSessionResponse") == 0) {
    gboolean ok = FALSE;
    g_variant_get(params, "(b&s)", &ok, NULL);
    printf("answered %s %s\n", s->queried ? "end" : "query", ok ? "yes" : "no");
    fflush(stdout);
    g_dbus_method_invocation_return_value(call, NULL);
    if (s->ending && !s->queried) {
      s->queried = TRUE;
      emit(s, "EndSession");
    }
  }
}

static gboolean on_input(GIOChannel* input, GIOCondition condition, gpointer data) {
  (void)condition;
  Session* s = data;
  gchar* line = NULL;
  if (g_io_channel_read_line(input, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) return FALSE;
  if (g_str_has_prefix(line, "end")) {
    s->ending = TRUE;
    emit(s, "QueryEndSession");
  }
  g_free(line);
  return TRUE;
}

static void on_acquired(GDBusConnection* bus, const gchar* name, gpointer data) {
  (void)bus;
  (void)name;
  (void)data;
  printf("owned\n");
  fflush(stdout);
}

static void on_lost(GDBusConnection* bus, const gchar* name, gpointer loop) {
  (void)bus;
  fprintf(stderr, "could not own %s\n", name);
  g_main_loop_quit(loop);
}

int main(void) {
  GError* error = NULL;
  Session s = {0};
  s.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!s.bus) {
    fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
  static const GDBusInterfaceVTable vtable = {on_method, NULL, NULL, {0}};
  g_dbus_connection_register_object(s.bus, SM_PATH, node->interfaces[0], &vtable, &s, NULL, NULL);
  g_dbus_connection_register_object(s.bus, CLIENT_PATH, node->interfaces[1], &vtable, &s, NULL,
                                    NULL);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, G_IO_IN | G_IO_HUP, on_input, &s);
  guint id =
      g_bus_own_name_on_connection(s.bus, "org.gnome.SessionManager", G_BUS_NAME_OWNER_FLAGS_NONE,
                                   on_acquired, on_lost, loop, NULL);
  g_main_loop_run(loop);
  g_bus_unown_name(id);
  g_main_loop_unref(loop);
  return 1;
}
