/* qv-e2e-prompter: answers the keyring daemon's prompts in place of the user,
 * with gcr's stand-in prompter on the session bus. A keyring daemon started
 * with GNOME_KEYRING_TEST_PROMPTER set to the bus name this prints shows its
 * prompts (an unlock's password question) here instead of on the display.
 *
 * Prints "prompter BUSNAME" once it is on the bus, then reads one line per
 * answer on standard input, each for the next prompt shown:
 *   password TEXT   the prompt is answered with the password TEXT
 *   cancel          the prompt is dismissed
 * and prints "answered N" whenever every answer given so far has been used,
 * N counting them, so that a test knows its prompt was really shown. A
 * prompt shown with no answer waiting is the stand-in's own failure (it
 * prints why on standard error). Ends when standard input closes or it is
 * stopped. */
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>
#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>

static guint given = 0;
static guint said = 0;

static gboolean on_line(GIOChannel* input, GIOCondition condition, gpointer loop) {
  (void)condition;
  gchar* line = NULL;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(input, &line, &length, NULL, NULL);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }
  if (!line) return G_SOURCE_CONTINUE;
  g_strchomp(line);
  if (g_str_has_prefix(line, "password ")) {
    gcr_mock_prompter_expect_password_ok(line + strlen("password "), NULL);
    ++given;
  } else if (strcmp(line, "cancel") == 0) {
    gcr_mock_prompter_expect_password_cancel();
    ++given;
  } else if (line[0] != '\0') {
    fprintf(stderr, "unknown answer: %s\n", line);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

/* The stand-in runs on a thread of its own and says nothing when it has
 * used an answer: its queue is looked at instead. */
static gboolean report_answered(gpointer data) {
  (void)data;
  if (said != given && !gcr_mock_prompter_is_expecting() && !gcr_mock_prompter_is_prompting()) {
    said = given;
    printf("answered %u\n", said);
    fflush(stdout);
  }
  return G_SOURCE_CONTINUE;
}

int main(void) {
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  const gchar* name = gcr_mock_prompter_start();
  printf("prompter %s\n", name);
  fflush(stdout);
  GIOChannel* input = g_io_channel_unix_new(0);
  guint watch = g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_line, loop);
  guint poll = g_timeout_add(20, report_answered, NULL);
  g_main_loop_run(loop);
  g_source_remove(poll);
  g_source_remove(watch);
  g_io_channel_unref(input);
  gcr_mock_prompter_stop();
  g_main_loop_unref(loop);
  return 0;
}
