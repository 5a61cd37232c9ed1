// What a command body is given besides its arguments.
#pragma once

#include "service/app_state.hpp"
#include "service/platform.hpp"
#include "service/runtime.hpp"

namespace qv {

struct CommandContext {
  AppState& state;
  EventSink& events;
  AppHandle& app;
  Runtime& runtime;
};

// Ends what runs in the background for the commands, in the order that keeps
// every part alive for whatever refers to it: the folder watcher first (it
// posts to the runtime and emits events), then the list file's queued work
// (its last write, and the watchers retired there), then the runtime
// (Runtime::stop: running requests are abandoned). The owner of the event
// sink and the application handle calls it before they go.
void end_background_work(CommandContext& ctx);

}  // namespace qv
