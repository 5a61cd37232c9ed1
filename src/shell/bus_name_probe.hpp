// Whether a name on the session bus has an owner: whether another process
// already runs the application (its name is the application id), whether a
// GTK notification server runs. Only a hint: the name can change hands right
// after the answer. The call waits for the bus, so it runs on a thread of its
// own, never on the window's.
#pragma once

#include <gio/gio.h>

#include <string>

namespace qv {

// True when the name has an owner on `bus`; `if_unknown` when the bus cannot
// say (no bus, no answer within half a second). Any thread.
bool bus_name_owned(GDBusConnection* bus, const std::string& name, bool if_unknown);

}  // namespace qv
