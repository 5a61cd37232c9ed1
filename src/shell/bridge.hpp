// The page's bridge on the native side: the injected script, the script
// message handler that checks and routes each call, and the delivery of
// events to the page's listeners.
#pragma once

#include <chrono>
#include <string>

#include "shell/shell.hpp"

namespace qv {

// Adds the bridge script and its message handler to the web view's content
// manager. Main thread.
void install_bridge(Shell& shell, WebKitUserContentManager* manager);

// Forgets the listeners of the page that is being replaced. Main thread.
void reset_page_listeners(Shell& shell);

// Sends an event to the page's listeners of that name, in order with every
// other event and answer. Any thread. An event nobody listens for is dropped.
void emit_event(Shell& shell, std::string event, std::string payload_json);

// Like emit_event, but when the page does not listen for the event yet, holds
// it until the page does, at most `limit`, then drops it. Any thread.
void emit_when_listened(Shell& shell, std::string event, std::string payload_json,
                        std::chrono::seconds limit);

// Called by event.listen and event.unlisten. Main thread.
void add_page_listener(Shell& shell, const std::string& event, std::int64_t id);
void remove_page_listener(Shell& shell, const std::string& event, std::int64_t id);

}  // namespace qv
