/* qv-e2e-drag-source FILE...: a small window at the top left of the display
 * whose whole area can be dragged, carrying the files as a list of file URIs,
 * the way a file manager's icons are dragged. Prints "ready X Y" (the middle
 * of the window, on the screen) once it shows, and "dropped" when a drag
 * ended with a drop. Runs until it is stopped. */
#include <gtk/gtk.h>
#include <stdio.h>

static gchar** uris;

static void on_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data,
                        guint info, guint time, gpointer user) {
  (void)widget;
  (void)context;
  (void)info;
  (void)time;
  (void)user;
  gtk_selection_data_set_uris(data, uris);
}

static void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer user) {
  (void)widget;
  (void)context;
  (void)user;
  printf("dropped\n");
  fflush(stdout);
}

static gboolean on_mapped(GtkWidget* window, GdkEvent* event, gpointer user) {
  (void)event;
  (void)user;
  gint x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(window), &w, &h);
  printf("ready %d %d\n", x + w / 2, y + h / 2);
  fflush(stdout);
  return FALSE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  uris = g_new0(gchar*, argc);
  for (int i = 1; i < argc; ++i) uris[i - 1] = g_filename_to_uri(argv[i], NULL, NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(area);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_data_get), NULL);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  g_strfreev(uris);
  return 0;
}
