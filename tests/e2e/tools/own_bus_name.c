/* qv-e2e-own-bus-name NAME: owns NAME on the session bus and answers nothing
 * there, the way a hung instance of the application would hold it. Prints
 * "owned NAME" once the name is its own; runs until it is stopped. */
#include <gio/gio.h>
#include <stdio.h>

static void on_acquired(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection;
  (void)data;
  printf("owned %s\n", name);
  fflush(stdout);
}

static void on_lost(GDBusConnection* connection, const gchar* name, gpointer loop) {
  (void)connection;
  fprintf(stderr, "could not own %s\n", name);
  g_main_loop_quit(loop);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s NAME\n", argv[0]);
    return 2;
  }
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  guint id = g_bus_own_name(G_BUS_TYPE_SESSION, argv[1], G_BUS_NAME_OWNER_FLAGS_NONE, NULL,
                            on_acquired, on_lost, loop, NULL);
  g_main_loop_run(loop);
  g_bus_unown_name(id);
  g_main_loop_unref(loop);
  return 1;
}
