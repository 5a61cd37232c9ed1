// Whether another process already runs the application: asks the session bus
// whether its name (the application id) has an owner. Only a hint for the
// order of start-up: registering the application decides.
#pragma once

#include <gio/gio.h>

#include <string>

namespace qv {

// True when the name has an owner on `bus`, and when the bus cannot say (no
// bus, no answer within half a second). Any thread.
bool instance_probably_running(GDBusConnection* bus, const std::string& application_id);

}  // namespace qv
