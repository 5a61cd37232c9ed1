// Which kind of notification server shows the program's notifications, asked
// of the session bus without waiting. GLib hands notifications to a GTK
// notification server when one owns "org.gtk.Notifications" (such a server
// shows a body as plain text), and otherwise to a freedesktop server, which
// may read a body as markup. Until the bus answers, and when it cannot, the
// body is taken to be read as markup.
#pragma once

#include "shell/shell.hpp"

namespace qv {

// Asks the bus once; the answer lands in `shell.notification_body_is_text`.
void probe_notification_route(Shell& shell);

}  // namespace qv
